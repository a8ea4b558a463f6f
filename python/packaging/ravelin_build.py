"""The build backend of `pip install .` (pyproject.toml): builds the package with the project's
own CMake build, in a temporary folder, for the interpreter that runs pip, and packs what
`cmake --install --component python` puts into a self-contained package folder as a wheel.
Needs nothing beyond CMake, a compiler and Debian's pybind11-dev and python3-dev: no setuptools,
no wheel, no network."""

import base64
import hashlib
import os
import re
import shutil
import subprocess
import sys
import sysconfig
import tempfile
import zipfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
NAME = "ravelin"
SUMMARY = "The Ravelin cipher classes, called late bound from Python"


def version():
    # The one version of the project, in its top-level CMakeLists.txt.
    text = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"project\(\s*Ravelin\s+VERSION\s+([0-9.]+)", text).group(1)


def wheel_tag():
    interpreter = "cp%d%d" % sys.version_info[:2]
    platform = re.sub(r"[-.]", "_", sysconfig.get_platform())
    return "%s-%s-%s" % (interpreter, interpreter, platform)


def metadata():
    return ("Metadata-Version: 2.1\nName: %s\nVersion: %s\nSummary: %s\nRequires-Python: >=3.9\n"
            % (NAME, version(), SUMMARY))


def run(*command, cwd=None):
    print("ravelin_build:", " ".join(str(c) for c in command), file=sys.stderr, flush=True)
    subprocess.run([str(c) for c in command], check=True, cwd=cwd, stdout=sys.stderr)


def build_package(work):
    """The installed package folder, built below work."""
    build, stage = work / "build", work / "stage"
    generator = ["-G", "Ninja"] if shutil.which("ninja") else []
    run("cmake", "-S", ROOT, "-B", build, *generator, "-DCMAKE_BUILD_TYPE=Release",
        "-DRAVELIN_BUILD_TESTS=OFF", "-DRAVELIN_BUILD_BENCH=OFF", "-DRAVELIN_BUILD_QT=OFF",
        "-DRAVELIN_BUILD_PYTHON=ON", "-DPython_EXECUTABLE=" + sys.executable,
        "-DRAVELIN_PYTHON_SELF_CONTAINED=ON", "-DRAVELIN_PYTHON_INSTALL_DIR=.")
    run("cmake", "--build", build, "--target", "ravelin_python")
    run("cmake", "--install", build, "--component", "python", "--prefix", stage)
    return stage / NAME


def package_files(folder):
    """(name in the wheel, content): a shared library's link is packed as the file it names,
    since a wheel holds no links, and the file itself then not a second time."""
    linked = {p.resolve() for p in folder.rglob("*") if p.is_symlink()}
    for path in sorted(folder.rglob("*")):
        if path.is_dir() or (not path.is_symlink() and path.resolve() in linked):
            continue
        if path.suffix == ".pyc" or "__pycache__" in path.parts:
            continue
        yield "%s/%s" % (NAME, path.relative_to(folder).as_posix()), path.read_bytes()


def record_line(name, content):
    digest = base64.urlsafe_b64encode(hashlib.sha256(content).digest()).rstrip(b"=").decode()
    return "%s,sha256=%s,%d\n" % (name, digest, len(content))


def write_wheel(folder, wheel_directory):
    dist_info = "%s-%s.dist-info" % (NAME, version())
    entries = list(package_files(folder))
    entries += [
        (dist_info + "/METADATA", metadata().encode()),
        (dist_info + "/WHEEL", ("Wheel-Version: 1.0\nGenerator: ravelin_build\n"
                                "Root-Is-Purelib: false\nTag: %s\n" % wheel_tag()).encode()),
        (dist_info + "/top_level.txt", (NAME + "\n").encode()),
    ]
    record = "".join(record_line(n, c) for n, c in entries) + dist_info + "/RECORD,,\n"
    entries.append((dist_info + "/RECORD", record.encode()))
    wheel_name = "%s-%s-%s.whl" % (NAME, version(), wheel_tag())
    with zipfile.ZipFile(Path(wheel_directory) / wheel_name, "w", zipfile.ZIP_DEFLATED) as wheel:
        for name, content in entries:
            info = zipfile.ZipInfo(name, date_time=(1980, 1, 1, 0, 0, 0))
            info.external_attr = (0o755 if name.endswith(".so") or ".so." in name else 0o644) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            wheel.writestr(info, content)
    return wheel_name


# ---- the hooks of PEP 517 ------------------------------------------------------------------

def get_requires_for_build_wheel(config_settings=None):
    return []


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    with tempfile.TemporaryDirectory(prefix="ravelin-wheel-") as work:
        return write_wheel(build_package(Path(work)), wheel_directory)


def get_requires_for_build_sdist(config_settings=None):
    return []


def build_sdist(sdist_directory, config_settings=None):
    raise NotImplementedError("ravelin_build builds wheels only; the source is the project's tree")

# The package as a Python developer installs it: pip into a fresh venv, offline, from the
# project's tree; then imported, type-checked through its stubs, and run as python3 -m ravelin.
import os
import subprocess
import sys
from pathlib import Path

import pytest

TYPED_USE = """
import ravelin

tea: ravelin.Object = ravelin.create("tea")
sealed: bytes = tea.EncryptByte(b"abc", "key")
classes: list[tuple[str, str]] = ravelin.classes()
cookie: int = tea.connect("Progress", print)
try:
    tea.DecryptFile("missing.bin", "out.bin", "key")
except ravelin.FileError as e:
    print(e.errno, e.strerror, e.number)
except ravelin.Error as e:
    print(e.number + 1, e.description.upper())
"""


def run(*command, **options):
    result = subprocess.run([str(c) for c in command], capture_output=True, text=True, **options)
    assert result.returncode == 0, result.stdout + result.stderr
    return result.stdout


@pytest.mark.install
def test_pip_installs_the_package_into_a_venv_offline(tmp_path):
    source = Path(os.environ["RAVELIN_SOURCE_DIR"])
    venv = tmp_path / "venv"
    run(sys.executable, "-m", "venv", venv)
    python = venv / "bin" / "python"
    environment = dict(os.environ, TMPDIR=str(tmp_path), PIP_NO_CACHE_DIR="1",
                       PIP_DISABLE_PIP_VERSION_CHECK="1", CMAKE_BUILD_PARALLEL_LEVEL="4")
    environment.pop("PYTHONPATH", None)  # the build tree's package must not be the one found
    if os.environ.get("RAVELIN_CXX_LAUNCHER"):
        environment["CMAKE_CXX_COMPILER_LAUNCHER"] = os.environ["RAVELIN_CXX_LAUNCHER"]
    run(python, "-m", "pip", "install", "--no-build-isolation", "--no-index", source,
        env=environment, cwd=tmp_path)
    assert list(tmp_path.glob("ravelin-wheel-*")) == [], "the build folder is left behind"

    location = run(python, "-c", "import ravelin; print(ravelin.__file__)", env=environment,
                   cwd=tmp_path)
    assert Path(location.strip()).is_relative_to(venv / "lib")
    assert "site-packages" in location

    use = tmp_path / "use.py"
    use.write_text(TYPED_USE)
    # The package's own code through its stubs, and a user's code through the package.
    for target in (["-p", "ravelin"], [use]):
        run(sys.executable, "-m", "mypy", "--strict", "--cache-dir", tmp_path / "mypy-cache",
            "--python-executable", python, *target, env=environment, cwd=tmp_path)

    listing = run(python, "-m", "ravelin", "list", env=environment, cwd=tmp_path).splitlines()
    assert len(listing) == 13 and all("\t" in line for line in listing)
    assert listing[0].startswith("Ravelin.clsBlowfish\t")

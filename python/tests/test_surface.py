# What a Python developer finds without reading the source: members with their real parameters
# and a description, errors of the kinds Python uses, clear words for what is not offered, and
# python3 -m ravelin.
import inspect
import os
import subprocess
import sys

import pytest

import ravelin


@pytest.mark.parametrize("name, member, parameters, returns", [
    ("tea", "EncryptByte", [("byteArray", False), ("Key", True)], "bytes"),
    ("tea", "DecryptFile", [("SourceFile", False), ("DestFile", False), ("Key", True)], "None"),
    ("cryptapi", "EncryptString", [("Text", False), ("Password", True)], "str"),
    ("ds2", "EncryptFile",
     [("InFile", False), ("OutFile", False), ("Overwrite", False), ("Key", True)], "bool"),
    ("rijndael", "EncryptString",
     [("Text", False), ("Key", True), ("OutputInHex", True)], "str"),
    ("ecg", "RandomNumber", [("Lower", False), ("Upper", False), ("CustomSeed", True)], "float"),
])
def test_members_have_their_real_signatures(name, member, parameters, returns):
    method = getattr(ravelin.create(name), member)
    signature = inspect.signature(method)
    assert [(p.name, p.default is None) for p in signature.parameters.values()] == parameters
    assert signature.return_annotation == returns
    assert method.__doc__.startswith(member + "(")
    assert "Ravelin.cls" in method.__doc__


def test_every_member_of_every_class_has_a_signature_and_a_docstring():
    for identifier, _ in ravelin.classes():
        obj = ravelin.create(identifier)
        for name in dir(obj):
            member = getattr(obj, name, None)
            if isinstance(member, ravelin.Method):
                inspect.signature(member)
                assert member.__doc__, (identifier, name)


def test_error_kinds_are_pythons_own_and_still_ravelin_errors(tmp_path):
    with pytest.raises(ravelin.FileError) as raised:
        ravelin.create("tea").EncryptFile(tmp_path / "missing.bin", tmp_path / "out", "k")
    assert isinstance(raised.value, OSError) and isinstance(raised.value, ravelin.Error)
    assert raised.value.errno == 2 and "does not exist" in raised.value.strerror

    with pytest.raises(ravelin.TypeMismatchError) as raised:
        ravelin.create("tea").EncryptByte(1.5)
    assert isinstance(raised.value, TypeError) and raised.value.number == 13

    with pytest.raises(ravelin.Error) as raised:
        ravelin.create("tea").DecryptByte(b"x" * 16, "wrong")
    assert not isinstance(raised.value, (OSError, TypeError))


def test_reading_the_write_only_key_says_so():
    with pytest.raises(AttributeError, match="Key is write-only"):
        ravelin.create("tea").Key


def module_command(*arguments):
    return subprocess.run([sys.executable, "-m", "ravelin", *arguments],
                          capture_output=True, text=True, env=dict(os.environ))


def test_python_m_ravelin_lists_the_classes_as_the_command_does():
    result = module_command("list")
    assert result.returncode == 0
    assert result.stdout.splitlines() == ["%s\t%s" % c for c in ravelin.classes()]


def test_python_m_ravelin_help_names_its_commands():
    result = module_command("--help")
    assert result.returncode == 0
    assert all(word in result.stdout for word in ("list", "encrypt", "decrypt"))
    assert module_command("frobnicate").returncode == 2
    version = module_command("--version")
    assert version.returncode == 0 and version.stdout.split()[-1] == ravelin.__version__
    assert ravelin.__version__.count(".") == 2


def test_python_m_ravelin_encrypts_and_decrypts_a_file(tmp_path):
    (tmp_path / "plain").write_bytes(b"plain text " * 100)
    (tmp_path / "key").write_text("file key\n")
    key = ["--key-file", str(tmp_path / "key")]
    assert module_command("encrypt", "blowfish", *key, str(tmp_path / "plain"),
                          str(tmp_path / "sealed")).returncode == 0
    refused = module_command("decrypt", "blowfish", *key, str(tmp_path / "sealed"),
                             str(tmp_path / "plain"))
    assert refused.returncode == 2 and "--overwrite" in refused.stderr
    assert module_command("decrypt", "blowfish", "--key", "file key", str(tmp_path / "sealed"),
                          str(tmp_path / "opened")).returncode == 0
    assert (tmp_path / "opened").read_bytes() == b"plain text " * 100

    wrong = module_command("decrypt", "blowfish", "--key", "wrong", str(tmp_path / "sealed"),
                           str(tmp_path / "other"))
    assert wrong.returncode == 1
    assert wrong.stderr.startswith('error -2147221504 "Incorrect size descriptor in Blowfish')
    assert module_command("encrypt", "tea", str(tmp_path / "plain"),
                          str(tmp_path / "x")).returncode == 2  # no key named


def test_the_stubs_pass_mypy(tmp_path):
    use = tmp_path / "use.py"
    use.write_text("import ravelin\n"
                   "sealed: bytes = ravelin.create('tea').EncryptByte(b'abc', 'key')\n"
                   "wrong: int = ravelin.classes()\n")
    package_home = os.path.dirname(os.path.dirname(ravelin.__file__))
    checked = subprocess.run([sys.executable, "-m", "mypy", "--strict", "--cache-dir",
                              str(tmp_path / "cache"), str(use)], capture_output=True, text=True,
                             cwd=tmp_path, env=dict(os.environ, MYPYPATH=package_home))
    # The package itself is clean; the one error is the user's.
    assert checked.stdout.count("error:") == 1, checked.stdout
    assert "use.py:3" in checked.stdout

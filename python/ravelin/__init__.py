"""The Ravelin cipher classes: create one by identifier or short name, call its members with
bytes and str, watch its events. Legacy formats without integrity protection: for reading and
writing existing files, not for new data.

    tea = ravelin.create("tea")
    sealed = tea.EncryptByte(b"attack at dawn", "key")

Each member has its signature and a description (help(tea.EncryptByte)); ravelin.classes()
lists the classes, and python3 -m ravelin does what the ravelin command does for files."""

from ravelin._errors import Error, FileError, TypeMismatchError
from ravelin._ravelin import Method, Object, __version__, classes, create

__all__ = ["Error", "FileError", "TypeMismatchError", "Method", "Object", "classes", "create",
           "__version__"]

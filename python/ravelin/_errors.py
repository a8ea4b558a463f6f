"""The exceptions of the ravelin package, raised by its native half."""

import errno as _errno

# The number of every error that is the library's own (0x80040000).
OBJECT_ERROR = -2147221504

# The system's error for each of the library's file errors (its missing-source error is one of
# its own, OBJECT_ERROR).
SYSTEM_ERRORS = {
    52: _errno.EINVAL,  # Bad file name or number
    53: _errno.ENOENT,  # File not found
    57: _errno.EIO,  # Device I/O error
    58: _errno.EEXIST,  # File already exists
    61: _errno.ENOSPC,  # Disk full
    70: _errno.EACCES,  # Permission denied
    75: _errno.EACCES,  # Path/File access error
    76: _errno.ENOENT,  # Path not found
    OBJECT_ERROR: _errno.ENOENT,
}


class Error(Exception):
    """A failure of the library: its number, description and source, and a hint when the
    library knows what to do about it."""

    number: int
    description: str
    source: str
    hint: str

    def __init__(self, number: int, description: str, source: str = "", hint: str = "") -> None:
        super().__init__(number, description, source, hint)
        self.number = number
        self.description = description
        self.source = source
        self.hint = hint

    def __str__(self) -> str:
        text = 'error %d "%s"' % (self.number, self.description)
        if self.source:
            text += " (%s)" % self.source
        if self.hint:
            text += ": " + self.hint
        return text


class FileError(Error, OSError):
    """A file the library could not find, open, read, write or delete (the general file errors,
    and the missing-source error of the file operations). errno is the system's nearest error
    (ENOENT for a missing file), strerror the description, and filename the path when the
    error names one (the missing-source error names the class instead)."""

    def __init__(self, number: int, description: str, source: str = "", hint: str = "") -> None:
        super().__init__(number, description, source, hint)
        # OSError's own initialisation read the arguments as errno, strerror and filename.
        self.args = (number, description, source, hint)
        self.errno = SYSTEM_ERRORS.get(number, _errno.EIO)
        self.strerror = description
        self.filename = (source or None) if number != OBJECT_ERROR else None


class TypeMismatchError(Error, TypeError):
    """Error 13: an argument the member cannot take as its parameter's type."""

"""The exceptions of the ravelin package, raised by its native half."""

# The number of every error that is the library's own (0x80040000).
OBJECT_ERROR = -2147221504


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
    and the missing-source error of the file operations). The library's numbers are not the
    system's, so errno is None; strerror is the description, and filename the path when the
    error names one (the missing-source error names the class instead)."""

    def __init__(self, number: int, description: str, source: str = "", hint: str = "") -> None:
        super().__init__(number, description, source, hint)
        # OSError's own initialisation read the arguments as errno, strerror and filename.
        self.args = (number, description, source, hint)
        self.errno = None
        self.strerror = description
        self.filename = (source or None) if number != OBJECT_ERROR else None


class TypeMismatchError(Error, TypeError):
    """Error 13: an argument the member cannot take as its parameter's type."""

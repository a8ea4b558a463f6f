"""python3 -m ravelin: the ravelin command's listing and file operations, for a Python
installation without the command itself."""

import argparse
import getpass
import os
import sys
from typing import List, Optional

import ravelin

DESCRIPTION = """\
The Ravelin cipher classes from Python, as the ravelin command offers them: list the classes,
or encrypt or decrypt one file into another through a class's EncryptFile or DecryptFile.
Legacy formats without integrity protection: for reading and writing existing files, not for
new data."""

KEY_HELP = """\
The key: --key-file, --key-env or --ask-key (a key given with --key is visible to other users of
the machine); --default-key runs the operation without a key argument, on purpose. encrypt needs
one of them; decrypt without any uses the object's default key. Characters outside the
Windows-1252 code page are refused."""

EXIT_FAILED, EXIT_USAGE = 1, 2


class UsageError(Exception):
    pass


def parser() -> argparse.ArgumentParser:
    top = argparse.ArgumentParser(
        prog="python3 -m ravelin", description=DESCRIPTION,
        formatter_class=argparse.RawDescriptionHelpFormatter)
    top.add_argument("--version", action="version", version="%(prog)s " + ravelin.__version__)
    commands = top.add_subparsers(dest="command", metavar="COMMAND")
    commands.required = True
    commands.add_parser("list", help="one line per class: its identifier, a tab, a description")
    for name in ("encrypt", "decrypt"):
        command = commands.add_parser(
            name, help="runs the class's %sFile: SOURCE into DEST" % name.capitalize(),
            description=KEY_HELP, formatter_class=argparse.RawDescriptionHelpFormatter)
        command.add_argument("progid", metavar="PROGID",
                             help="the class: its identifier or short name (tea, blowfish, ...)")
        keys = command.add_mutually_exclusive_group()
        keys.add_argument("--key", metavar="TEXT", help="the key itself (visible to others)")
        keys.add_argument("--key-file", metavar="PATH",
                          help="the file's content, one trailing line break dropped")
        keys.add_argument("--key-env", metavar="NAME", help="the environment variable's value")
        keys.add_argument("--ask-key", action="store_true", help="asks on the terminal")
        keys.add_argument("--default-key", action="store_true",
                          help="no key argument: the object's default key")
        command.add_argument("--min-key-length", metavar="N", type=int,
                             help="sets Key with this MinKeyLength first (Twofish only)")
        command.add_argument("--overwrite", action="store_true", help="replaces an existing DEST")
        command.add_argument("source", metavar="SOURCE")
        command.add_argument("dest", metavar="DEST")
    return top


def read_key(options: argparse.Namespace, confirm: bool) -> Optional[str]:
    key: str
    if options.key is not None:
        key = options.key
    elif options.key_file is not None:
        with open(options.key_file, encoding="utf-8") as file:
            key = file.read()
        key = key[:-2] if key.endswith("\r\n") else key[:-1] if key.endswith("\n") else key
    elif options.key_env is not None:
        if options.key_env not in os.environ:
            raise UsageError("the environment variable %s is not set" % options.key_env)
        key = os.environ[options.key_env]
    elif options.ask_key:
        key = getpass.getpass("Key: ")
        if confirm and getpass.getpass("Key again: ") != key:
            raise UsageError("the two keys differ")
    else:
        return None
    if not key:
        raise UsageError("the key is empty")
    return key


def run_file_operation(options: argparse.Namespace) -> int:
    encrypting = options.command == "encrypt"
    if encrypting and options.key is None and options.key_file is None and \
            options.key_env is None and not options.ask_key and not options.default_key:
        raise UsageError("encrypt needs a key: --key-file, --key-env, --ask-key or --default-key")
    key = read_key(options, confirm=encrypting)
    target = ravelin.create(options.progid)
    operation = "EncryptFile" if encrypting else "DecryptFile"
    method = getattr(target, operation)
    takes_overwrite = "Overwrite" in method.__signature__.parameters
    if not takes_overwrite and not options.overwrite and os.path.lexists(options.dest):
        raise UsageError("%s exists; --overwrite replaces it" % options.dest)
    if options.min_key_length is not None:
        target.put("Key", options.min_key_length, key or "")
        key = None
    arguments = [options.source, options.dest]
    if takes_overwrite:
        arguments.append(options.overwrite)
    if key is not None:
        arguments.append(key)
    if method(*arguments) is False:
        print("%s returned False" % operation, file=sys.stderr)
        return EXIT_FAILED
    return 0


def main(argv: Optional[List[str]] = None) -> int:
    options = parser().parse_args(argv)
    try:
        if options.command == "list":
            for identifier, description in ravelin.classes():
                print("%s\t%s" % (identifier, description))
            return 0
        return run_file_operation(options)
    except UsageError as e:
        print("python3 -m ravelin: %s" % e, file=sys.stderr)
        return EXIT_USAGE
    except ravelin.Error as e:
        print('error %d "%s"' % (e.number, e.description), file=sys.stderr)
        if e.hint:
            print(e.hint, file=sys.stderr)
        return EXIT_FAILED
    except (OSError, ValueError, TypeError) as e:
        print("python3 -m ravelin: %s" % e, file=sys.stderr)
        return EXIT_USAGE


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Doxygen's input filter: the headers are written with plain // comments, and this reads them
as documentation where a reader would.

- A block of // lines directly above a declaration documents it; a block above a namespace, a
  preprocessor line or a blank line is a note on the file and stays a plain comment (the
  namespaces are described once, in docs/namespaces.dox).
- A // comment after a declaration on the same line documents that declaration.
- A block above //@{ documents each member down to //@} (a property's getter and setter).

Line numbers are kept, so that warnings point into the header itself."""
import re
import sys

BLOCK = re.compile(r"^(\s*)//( |$)")
TRAILING = re.compile(r"^(\s*[^\s/#].*?[;,{])(\s*)// ")
# \cond and \endcond around what the reference leaves out (macro-made specialisations).
CONDITION = re.compile(r"^\s*// \\(end)?cond\b")
NOT_DOCUMENTED = re.compile(r"^\s*($|#|namespace\b|}|//(?!@))")


def documents(lines, start):
    """Whether the comment block starting at `start` sits directly above a declaration."""
    i = start
    while i < len(lines) and BLOCK.match(lines[i]):
        i += 1
    return i < len(lines) and not NOT_DOCUMENTED.match(lines[i])


def main(path):
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    out = []
    i = 0
    while i < len(lines):
        if BLOCK.match(lines[i]):
            keep = documents(lines, i) or CONDITION.match(lines[i])
            while i < len(lines) and BLOCK.match(lines[i]):
                out.append(BLOCK.sub(r"\1///\2", lines[i], count=1) if keep else lines[i])
                i += 1
            continue
        line = lines[i]
        # A trailing comment, not a // inside a string literal.
        match = TRAILING.match(line)
        if match and line.count('"', 0, match.end(1)) % 2 == 0:
            line = TRAILING.sub(r"\1\2///< ", line, count=1)
        out.append(line)
        i += 1
    sys.stdout.write("\n".join(out))


if __name__ == "__main__":
    main(sys.argv[1])

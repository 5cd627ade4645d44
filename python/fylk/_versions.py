"""The versions of fylk, read from the file VERSIONS: the one CMake builds the
libraries from, installed beside this module (the source tree's own at its
top)."""

import os

_HERE = os.path.dirname(os.path.abspath(__file__))


def _read():
    for path in (os.path.join(_HERE, "VERSIONS"),
                 os.path.join(_HERE, os.pardir, os.pardir, "VERSIONS")):
        try:
            with open(path, encoding="utf-8") as lines:
                entries = {}
                for line in lines:
                    words = line.split()
                    if len(words) == 2 and not words[0].startswith("#"):
                        entries[words[0]] = words[1]
                return entries
        except OSError:
            continue
    raise ImportError("fylk: the file VERSIONS is neither beside %s nor at the top of the "
                      "source tree" % _HERE)


_ENTRIES = _read()
PACKAGE = _ENTRIES["fylk"]
ABI = _ENTRIES["abi"]
# VRlutr of each deliverable, (major, minor).
DELIVERABLES = {basis: tuple(int(part) for part in _ENTRIES[name].split("."))
                for basis, name in (("old", "fylkold"), ("renovated", "fylkren"))}


def soname(file):
    """The SONAME of a library file name: libfylkold.so -> libfylkold.so.1."""
    return "%s.%s" % (file, ABI)

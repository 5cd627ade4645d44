"""python3 -m fylk --version: the package's version and what it finds: each
deliverable with its own version, the batch engine and the default height
grid.  The status is 1 when a deliverable is not found."""

import argparse
import os
import sys

from . import _binding, _places, _versions, arrays
from ._set_up import DEFAULT_GRID


def _report():
    lines = ["fylk %s (module %s)" % (_versions.PACKAGE, os.path.dirname(os.path.abspath(__file__)))]
    failed = False
    library_path = None
    for basis in ("old", "renovated"):
        name = "fylkold" if basis == "old" else "fylkren"
        try:
            binding = _binding.Binding(basis)
        except OSError as exc:
            lines.append("%s: not found: %s" % (name, exc))
            failed = True
            continue
        major, minor = binding.version()
        lines.append("%s %d.%d %s (%s)" % (name, major, minor, binding.info(), binding.path))
        library_path = library_path or binding.path
    engine = arrays.find_engine(library_path)
    try:
        arrays._engine_dll(engine)
        lines.append("fylkbatch (%s)" % engine)
    except OSError as exc:
        lines.append("fylkbatch: not found: %s" % exc)
    grids = [os.path.join(folder, DEFAULT_GRID) for folder in _places.data_dirs()]
    found = [grid for grid in grids if os.path.isfile(grid)]
    lines.append("height grid %s" % (found[0] if found else "not found (looked for %s)" % ", ".join(grids)))
    return lines, failed


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python3 -m fylk",
                                     description="The fylk Python module.")
    parser.add_argument("--version", action="store_true",
                        help="print the version and the libraries found, and exit")
    args = parser.parse_args(argv)
    if not args.version:
        parser.print_help()
        return 0
    lines, failed = _report()
    print("\n".join(lines))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

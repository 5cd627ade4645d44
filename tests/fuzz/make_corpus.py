#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into tests/fuzz/corpus/.

Each seed is a small input in the layout its target decodes (the comments at
the top of tests/fuzz/fuzz_<target>.cpp and fuzz_support.cpp): plausible
county positions on every road, the special values, and well-formed and
broken files.  Run from anywhere:

    python3 tests/fuzz/make_corpus.py

and commit the result; the seeds only change when a target's layout does.
"""
import math
import os
import shutil
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
CORPUS = os.path.join(HERE, "corpus")

# ---- Argument encodings (fuzz_support.cpp) ----------------------------------

TAVI_CODES = [1, 2, 3, 4, 5, 6, 7, 8, 9, 21, 22, 23, 24, 25, 26, 31, 32, 33, 34, 35, 36,
              50, 84, 53, 54, 0, 10, 20, 27, 37, 55, 99, -1]
SYSTEM_TYPES = [2, 3, 4, 5, 6, 7, 8, 10, 2, 3, 4, 5, 6, 7, 8, 10, 1, 0, 9, 11, -1]
UTM_ZONES = [32, 31, 33, 34, 35, 36, 0, 0, 30, 37, 1, 60, 61, -1]
AXES = [1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 9, -1]
LOCAL_ZONES = [1, 2, 0, -1, 3, -2]
SPECIAL = ["nan", "-nan", "snan", "inf", "-inf", 0.0, -0.0]


def code(value, usual):
    """An int16 code: its index in the usual list, or the escape and the value."""
    if value in usual:
        return bytes([usual.index(value)])
    return bytes([255]) + struct.pack("<h", value)


def zone(type_, value):
    if type_ in (3, 7):
        return code(value, UTM_ZONES)
    if type_ == 4:
        return code(value, AXES)
    if type_ == 10:
        return code(value, LOCAL_ZONES)
    return code(value, [0, 0, 0, 1, 5, -1])


def near(coarse=0):
    """A plausible value: the base of its kind, moved by coarse/32768 spreads."""
    return bytes([3]) + struct.pack("<hh", coarse, 0)


def raw(value):
    return bytes([0]) + struct.pack("<d", value)


def special(name):
    return bytes([1, SPECIAL.index(name)])


def tavi(from_code, to_code, n=None, e=None, h=None, two=False):
    op = bytes([0, 2 if two else 0])
    args = [a if a is not None else near() for a in (n, e, h)]
    return op + code(from_code, TAVI_CODES) + code(to_code, TAVI_CODES) + b"".join(args)


def geo(from_type, from_zone, to_type, to_zone, n=None, e=None, h=None, two=False):
    op = bytes([0, 3 if two else 1])
    args = [a if a is not None else near() for a in (n, e, h)]
    return (op + code(from_type, SYSTEM_TYPES) + zone(from_type, from_zone) +
            code(to_type, SYSTEM_TYPES) + zone(to_type, to_zone) + b"".join(args))


def write(target, name, data):
    directory = os.path.join(CORPUS, target)
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, name), "wb") as f:
        f.write(data)


# ---- entry_points --------------------------------------------------------------

def entry_points():
    roads = [
        tavi(1, 84, two=True), tavi(84, 1), tavi(50, 84), tavi(9, 21), tavi(53, 54),
        tavi(54, 1), tavi(1, 53), tavi(22, 32), tavi(31, 84, two=True), tavi(99, 99),
        geo(6, 0, 8, 0), geo(8, 0, 6, 0), geo(8, 0, 4, 0, two=True), geo(4, 1, 10, 0),
        geo(10, 1, 10, -1), geo(7, 32, 7, 0), geo(3, 32, 3, 0), geo(2, 0, 4, 0),
        geo(5, 0, 7, 0, two=True), geo(10, 2, 6, 0), geo(4, 1, 4, 0), geo(7, 32, 8, 0),
    ]
    write("entry_points", "roads", b"".join(roads))
    for k, road in enumerate(roads):
        write("entry_points", "road-%02d" % k, road)
    specials = [
        tavi(1, 84, n=special("nan")), tavi(1, 53, e=special("inf")),
        tavi(84, 1, h=special("-inf")), geo(6, 0, 8, 0, n=raw(-0.0)),
        geo(8, 0, 7, 0, n=raw(-6378137.0), e=raw(0.0), h=raw(0.0)),
        geo(4, 1, 10, 1, n=special("nan")), geo(7, 61, 7, 0), geo(3, 0, 3, 0),
        tavi(1, 84, n=raw(1e300)), tavi(53, 1, n=raw(5e-324)),
    ]
    write("entry_points", "specials", b"".join(specials))
    utilities = b"".join([
        bytes([12]) + near() + near() + bytes([1]) + near() + near() + near() + near() * 3,
        bytes([12]) + near() + near() + bytes([0, 0]) + near() + near() + near() * 3,
        bytes([14]) + near() + near(),
        bytes([15]) + near() + near(),
        bytes([16]) + raw(0.0) + near(),
        bytes([16]) + near() + near(),
        bytes([17]) + near() + bytes([0]),
        bytes([18]) + near() + bytes([2]),
        bytes([19]) + bytes([0]) + near() + near() + bytes([0]),
        bytes([19]) + bytes([2]) + near() + near() + bytes([9]),
        bytes([20]) + near(),
        bytes([20]) + raw(-3725.5),
        bytes([21]) + near() + near(),
        bytes([22]),
        bytes([23]),
    ])
    write("entry_points", "utilities", utilities)


# ---- extra_points ----------------------------------------------------------------

# County points: EUREF89 UTM zone 32 and MRB 1948 axis 1 (N, E), and the same
# points in EUREF89 UTM zone 31.
POINTS = [
    (6489491.748, 301647.237, 55775.598, -26599.250, 6487387.419, 651261.097),
    (6521760.077, 326435.522, 89099.934, -3251.361, 6521737.702, 673065.350),
    (6544825.789, 310212.799, 111429.509, -20473.292, 6543256.004, 654843.188),
    (6565534.739, 345559.129, 133677.469, 13926.744, 6567053.925, 688187.958),
    (6589908.048, 301071.103, 156061.798, -31595.380, 6587325.983, 641690.279),
    (6609399.276, 364291.469, 178333.891, 30703.209, 6612436.477, 702897.833),
    (6476281.857, 347808.372, 44599.238, 20097.516, 6478345.217, 698415.970),
    (6549448.925, 330550.793, 116944.171, -358.660, 6549684.179, 674683.334),
    (6538712.411, 321435.391, 105816.295, -8992.550, 6538173.750, 666567.446),
    (6577654.941, 323245.938, 144801.254, -8901.301, 6577119.606, 664874.463),
]

MODES = [1, 2, 1, 2, 2, 1, 0, 10, 3, -1]


def extra(mode, text, name_kind=0, repeat=False, after=b""):
    data = text.encode("latin-1")
    return (bytes([MODES.index(mode), name_kind, 255 if repeat else 0]) +
            struct.pack("<H", len(data)) + data + after)


def extra_points():
    p1 = "Sone 32 Akse 1 P,N,E\n" + "".join(
        "PT%04d   %.3f %.3f %.3f %.3f\n" % (k, a, b, c, d) for k, (a, b, c, d, _, _) in enumerate(POINTS))
    p2 = "Fellespunkter SONE 32, AKSE 1: N,E,P\r\n" + "".join(
        "%.3f\t%.3f\t%.3f\t%.3f\tNAVN%04dLANG\r\n" % (a, b, c, d, k) for k, (a, b, c, d, _, _) in enumerate(POINTS))
    p3 = "sone 31 akse 1 N,E\n" + "".join(
        "%.3fD0 %.3f %.4e %.3f\n" % (n31, e31, c, d) for (_, _, c, d, n31, e31) in POINTS)
    write("extra_points", "order1-add", extra(1, p1, after=tavi(1, 84, two=True)))
    write("extra_points", "order1-alone", extra(2, p1, after=tavi(84, 1, two=True)))
    write("extra_points", "order2-crlf", extra(2, p2))
    write("extra_points", "order3-zone31", extra(1, p3))
    write("extra_points", "repeated", extra(1, p1, repeat=True))
    write("extra_points", "one-point-alone", extra(2, "Sone 32 Akse 1 P,N,E\nA 6544825.789 310212.799 111429.509 -20473.292\n"))
    write("extra_points", "end-markers", extra(1, "Sone 32 Akse 1 N,E\n" +
                                               " indented 1 2 3 4\n\n6521760.077 326435.522 89099.934 -3251.361\n"
                                               "0 0 0 0\n6544825.789 310212.799 111429.509 -20473.292\n"))
    write("extra_points", "ctrl-z", extra(1, "Sone 32 Akse 1 N,E\n6521760.077 326435.522 89099.934 -3251.361\n\x1a\n"))
    write("extra_points", "bad-zone", extra(1, "Sone 29 Akse 1 P,N,E\nA 1 2 3 4\n"))
    write("extra_points", "no-axis", extra(2, "Sone 32 P,N,E\n"))
    write("extra_points", "bad-number", extra(1, "Sone 32 Akse 1 P,N,E\nA 6521760.077 x 89099.934 -3251.361\n"))
    write("extra_points", "too-few-fields", extra(1, "Sone 32 Akse 1 P,N,E\nA 6521760.077 326435.522\n"))
    write("extra_points", "far-points", extra(2, "Sone 36 Akse 8 N,E\n1e7 9e5 2e6 -1e6\n-9e6 -5e6 1e9 1e9\n"))
    write("extra_points", "empty", extra(1, ""))
    write("extra_points", "mode0", extra(0, p1))
    write("extra_points", "mode10", extra(10, p1))
    write("extra_points", "name-padded", extra(1, p1, name_kind=4))
    write("extra_points", "name-nul", extra(2, p1, name_kind=5))
    write("extra_points", "name-long", extra(1, p1, name_kind=6))
    write("extra_points", "name-missing", extra(1, p1, name_kind=7))


# ---- lutrfnor -----------------------------------------------------------------------

LUTRF_NAME_CHARACTERS = "LUVREF96.BINlutrfnoabc_-\\ \t\0"


def lutrfnor():
    inis = {
        "slash": "[Geoide]\nFileName=LUVREF96.BIN\nFilePath=geoid/\n",
        "crlf": "[Geoide]\r\nFilePath=geoid/\r\nFileName=LUVREF96.BIN\r\n",
        "backslash": "; comment\n[Geoide]\nFilePath=D:\\data\\\nFileName=LUVREF96.BIN\n",
        "between": "[Geoide]\n; comment\nFileName=LUVREF96.BIN\nFilePath=geoid/\n",
        "header-last": "[Other]\nx=1\n[Geoide]",
        "no-separator": "  [Geoide] trailing\n    FilePath=geoid\n    FileName=LUVREF96.BIN\n",
        "long-lines": "[Geoide]" + " " * 90 + "x\nFileName=" + "A" * 100 + "\nFilePath=" + "b/" * 40 + "\n",
        "keys-late": " " * 69 + "[Geoide\n" + " " * 61 + "FileName=x\n" + " " * 61 + "FilePath=./\n",
        "empty": "",
    }
    for name, text in inis.items():
        write("lutrfnor", "ini-" + name, bytes([0]) + text.encode("latin-1"))
    write("lutrfnor", "no-ini", bytes([2]))
    write("lutrfnor", "ini-directory", bytes([3]))
    def init_lu_trans(length, name):
        usual = [0, 1, 5, 12, 18, 30, 127, 128, 129, -1]
        return bytes([4]) + code(length, usual) + bytes(LUTRF_NAME_CHARACTERS.index(c) for c in name)
    write("lutrfnor", "trans-default", init_lu_trans(12, "LUVREF96.BIN"))
    write("lutrfnor", "trans-padded", init_lu_trans(18, "LUVREF96.BIN  "))
    write("lutrfnor", "trans-missing", init_lu_trans(5, "abcno"))
    write("lutrfnor", "trans-128", init_lu_trans(128, "L" * 130))
    write("lutrfnor", "trans-negative", init_lu_trans(-1, "LUVREF96.BIN"))


# ---- height_grid --------------------------------------------------------------------------

def grid(x_min, x_max, y_min, y_max, x_step, y_step, values, projected=0, ellipsoid=0,
         zone_=0, big=False, magic=777):
    order = ">" if big else "<"
    nrows = int(round((x_max - x_min) / x_step)) + 1
    ncols = int(round((y_max - y_min) / y_step)) + 1
    out = struct.pack(order + "i6d3i", magic, x_min, x_max, y_min, y_max, x_step, y_step,
                      projected, ellipsoid, zone_)
    per_row = (ncols + 15) // 16
    for r in range(1, nrows + 1):
        for s in range(1, per_row * 16 + 1):
            out += struct.pack(order + "f", values(r, s) if s <= ncols else -1.0)
    return out


def fractions(*pairs):
    """gdec lookups inside the header's limits at the given fraction codes."""
    return b"".join(bytes([0]) + struct.pack("<HH", a, b) for a, b in pairs)


def height(kind, file, lookups):
    count = max(1, min(16, lookups.count))
    return bytes([kind, count - 1]) + struct.pack("<H", len(file)) + file + lookups.data


class Lookups:
    def __init__(self, data, count):
        self.data, self.count = data, count


def height_grid():
    with open(os.path.join(ROOT, "data", "LUVREF96.BIN"), "rb") as f:
        shipped = f.read()
    inside = Lookups(fractions((2, 2), (0, 0), (1, 1), (30000, 40000), (9, 17)) +
                     bytes([6, 0]) + near() * 3 + bytes([6, 1]) + near() * 3 +
                     bytes([6, 5]) + near() * 3 + bytes([4]) + near() + near(), 9)
    smooth = lambda r, s: 40.0 + r * 0.5 - s * 0.25
    holes = lambda r, s: 9999.0 if (r + s) % 3 == 0 else 35.0 + r
    nan = lambda r, s: float("nan") if (r, s) == (2, 2) else 30.0
    inf = lambda r, s: float("inf") if s == 17 else 30.0
    write("height_grid", "shipped", height(0, shipped, inside))
    write("height_grid", "small-le", height(0, grid(58, 60, 5, 7, 1, 1, smooth), inside))
    write("height_grid", "small-be", height(0, grid(58, 60, 5, 7, 1, 1, smooth, big=True), inside))
    write("height_grid", "no-data", height(0, grid(58, 60, 4, 8, 0.5, 0.5, holes), inside))
    write("height_grid", "nan-node", height(0, grid(58, 60, 5, 7, 1, 1, nan), inside))
    write("height_grid", "17-columns", height(0, grid(58, 60, 4, 8, 1, 0.25, inf), inside))
    write("height_grid", "projected", height(0, grid(6400000, 6700000, 200000, 400000, 100000, 100000,
                                                       smooth, projected=1, ellipsoid=3, zone_=32), inside))
    write("height_grid", "short", height(0, grid(57, 64, 3, 13, 0.25, 0.25, smooth)[:64 * 3], inside))
    write("height_grid", "header-only", height(6, shipped, inside))
    write("height_grid", "directory", height(7, shipped, inside))
    write("height_grid", "bad-magic", height(0, grid(58, 60, 5, 7, 1, 1, smooth, magic=778), inside))
    write("height_grid", "tiny-step", height(0, grid(58, 60, 5, 7, 1, 1, smooth)[:36] +
                                           struct.pack("<2d3i", 1e-300, 1e-300, 0, 0, 0), inside))


# ---- listing ------------------------------------------------------------------------------

LISTING_CHARACTERS = "abcsuXYZ019._-\\ ,\0"


def listing():
    def seed(flags, name, length_choice=5):
        return (bytes([flags]) + struct.pack("<H", length_choice) +
                bytes(LISTING_CHARACTERS.index(c) for c in name))
    write("listing", "plain", seed(0, "abc.su"))
    write("listing", "extra-and-county", seed(3, "Xa_1-9.su"))
    write("listing", "padded", seed(0, "abc", 3 + 16 * 3))
    write("listing", "empty", seed(0, "abc", 0))
    write("listing", "negative", seed(0, "abc", 1 + 16 * 5))
    write("listing", "long", seed(2, "a" * 40, 2 + 16 * 10))
    write("listing", "nul", seed(0, "ab\0c"))
    write("listing", "dot", seed(0, "."))
    write("listing", "dotdot", seed(0, ".."))
    write("listing", "blanks", seed(1, "   "))
    write("listing", "backslash", seed(0, "a\\b c"))
    write("listing", "directory", seed(0, "sub"))


def main():
    if os.path.isdir(CORPUS):
        shutil.rmtree(CORPUS)
    entry_points()
    extra_points()
    lutrfnor()
    height_grid()
    listing()


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Writes the golden results of tests/golden/: what the built deliverables and
the converter give today, pinned so that any later change of a result shows.

    python3 tests/golden/make_golden.py --build build --out tests/golden

points.tsv   one row per conversion through the loaded libraries (python/fylk):
             the example file of points on the common roads, points just
             inside and just outside the county area on every side of the
             polygon (on the four roads that test the area), the automatic
             zone and axis near their borders, UTM positions carried to their
             own zone across several borders, the national formula along
             every axis, the local plane system, the geocentric road with
             the height model.
converter.tsv  one row per output line of the text converter's examples of
             docs/fylktrans.md (most of them, and a few more), standard
             output and standard error.

Read the diff of both files before committing them: every changed row is a
changed result.  Python 3 standard library only; run from anywhere.
"""

import argparse
import math
import os
import subprocess
import sys

SOURCE = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
sys.path.insert(0, os.path.join(SOURCE, "python"))

import fylk  # noqa: E402

OSLO_DEGREES = 10.0 + 43.0 / 60.0 + 22.5 / 3600.0
METRES_PER_DEGREE = 111200.0  # only to place test points, never compared
BASES = ("old", "renovated")
EXAMPLE = "examples/points-axis1.txt"
GRID = "data/LUVREF96.BIN"

POINT_COLUMNS = ("case", "basis", "call", "from", "to", "in_n", "in_e", "in_h", "flags",
                 "out_n", "out_e", "out_h", "zone", "code", "count", "names")
CONVERTER_COLUMNS = ("example", "args", "stdin", "status", "stream", "line", "text")


# ---- conversions through the loaded libraries --------------------------------

def kind_of(call, system):
    """"geographic", "geocentric" or "plane" for a Tavi code or a "T:Z" type."""
    if call == "tavi":
        return fylk.TAVI_CODES[int(system)][1]
    return fylk.SYSTEM_TYPES[int(system.split(":")[0])][1]


def fmt_in(value, kind):
    return "%.10f" % value if kind == "geographic" else "%.4f" % value


def fmt_out(value, kind):
    if value is None:
        return "*"
    return "%.10f" % value if kind == "geographic" else "%.4f" % value


class Libraries:
    def __init__(self, build):
        self.libs = {b: fylk.Library(b, path=build, private=True) for b in BASES}
        for lib in self.libs.values():
            lib.set_height_model(os.path.join(SOURCE, GRID))

    def convert(self, basis, call, source, target, point, flags):
        lib = self.libs[basis]
        extra = [f for f in flags if f.startswith("extra=")]
        if extra:
            path, mode = extra[0][len("extra="):].rsplit(":", 1)
            lib.use_extra_points(os.path.join(SOURCE, path), mode)
        common = "common-points" in flags
        try:
            if call == "tavi":
                return lib.transform(int(source), int(target), point, errors="keep",
                                     common_points=common)
            s = tuple(int(v) for v in source.split(":"))
            t = tuple(int(v) for v in target.split(":"))
            return lib.transform_types(s, t, point, errors="keep", common_points=common)
        finally:
            if extra:
                lib.extra_points_off()


def row(libs, case, basis, call, source, target, point, flags=()):
    """One table row: the input as written, the result of that input."""
    kin, kout = kind_of(call, source), kind_of(call, target)
    written = [fmt_in(v, kin) for v in point]
    r = libs.convert(basis, call, source, target, tuple(float(v) for v in written), flags)
    return (case, basis, call, str(source), str(target), *written, ",".join(flags) or "-",
            fmt_out(r.n, kout), fmt_out(r.e, kout), fmt_out(r.h, "plane"),
            "-" if r.zone is None else str(r.zone), str(r.code),
            "-" if r.count is None else str(r.count), ",".join(r.names) or "-")


def example_points():
    points = []
    with open(os.path.join(SOURCE, EXAMPLE)) as f:
        for line in f:
            fields = line.split("#")[0].split()
            if fields:
                points.append((fields[0], float(fields[1]), float(fields[2]), float(fields[3])))
    return points


def example_rows(libs):
    """The example file on the roads of a host: EUREF89, ED50 (the national
    formula), the local plane system, axis and zone choices, geocentric."""
    roads = [("tavi", "1", "22", ("common-points",)), ("tavi", "1", "84", ()),
             ("tavi", "1", "32", ()), ("tavi", "1", "50", ()), ("tavi", "1", "53", ()),
             ("tavi", "1", "2", ()), ("types", "4:1", "7:0", ("common-points",)),
             ("types", "4:1", "4:0", ()), ("types", "4:1", "8:0", ()),
             ("types", "4:1", "10:0", ()),
             ("tavi", "1", "22", ("extra=examples/extra_points_pne.txt:add",)),
             ("tavi", "1", "22", ("extra=examples/extra_points_pne.txt:replace",))]
    rows = []
    for basis in BASES:
        for call, source, target, flags in roads:
            for name, n, e, h in example_points():
                rows.append(row(libs, "example " + name, basis, call, source, target, (n, e, h),
                                flags))
    return rows


# ---- the edges of the county area --------------------------------------------

# Roads that test the county area: MRB 1948 -> EUREF89 (traw's own test),
# EUREF89 -> MRB 1948 (the backward test on approximate positions), ED50 <->
# EUREF89 (the chain's test, 90 outside).  Input systems: Tavi codes 9, 84, 50.
AREA_ROADS = (("9", "84"), ("84", "9"), ("50", "84"), ("84", "50"))
EDGE_OFFSETS = (-400.0, -25.0, -2.0, 2.0, 25.0, 400.0)  # metres from the flip, outward


def edge_point(mid, normal, metres):
    lat = mid[0] + normal[0] * metres / METRES_PER_DEGREE
    lon = mid[1] + normal[1] * metres / (METRES_PER_DEGREE * math.cos(math.radians(mid[0])))
    return lat, lon


def road_input(source, lat, lon):
    return (lat, lon - OSLO_DEGREES if source == "9" else lon, 100.0)


def delivered(libs, basis, source, target, lat, lon):
    r = libs.convert(basis, "tavi", source, target, road_input(source, lat, lon), ())
    return r.code <= 0


def edge_rows(libs):
    polygon = libs.libs["old"].county_polygon()
    # Outward normal of each side, in a plane of metres (the polygon runs
    # either way round; the side's outward side is where the centroid is not).
    c_lat = sum(p[0] for p in polygon[:-1]) / (len(polygon) - 1)
    c_lon = sum(p[1] for p in polygon[:-1]) / (len(polygon) - 1)
    rows = []
    for side, (a, b) in enumerate(zip(polygon, polygon[1:]), start=1):
        mid = ((a[0] + b[0]) / 2, (a[1] + b[1]) / 2)
        k = math.cos(math.radians(mid[0]))
        dn, de = b[0] - a[0], (b[1] - a[1]) * k
        length = math.hypot(dn, de)
        normal = (de / length, -dn / length)  # (north, east) components
        if normal[0] * (mid[0] - c_lat) + normal[1] * (mid[1] - c_lon) * k < 0:
            normal = (-normal[0], -normal[1])
        normal = (normal[0], normal[1])
        for basis in BASES:
            for source, target in AREA_ROADS:
                lo, hi = -6000.0, 6000.0  # inside at lo, outside at hi
                if not delivered(libs, basis, source, target, *edge_point(mid, normal, lo)) or \
                        delivered(libs, basis, source, target, *edge_point(mid, normal, hi)):
                    raise SystemExit("side %d, %s %s -> %s: no flip within 6 km" %
                                     (side, basis, source, target))
                while hi - lo > 0.5:
                    t = (lo + hi) / 2
                    if delivered(libs, basis, source, target, *edge_point(mid, normal, t)):
                        lo = t
                    else:
                        hi = t
                for offset in EDGE_OFFSETS:
                    lat, lon = edge_point(mid, normal, lo + offset)
                    case = "side %d %s %+.0f m" % (side, "inside" if offset < 0 else "outside",
                                                    offset)
                    rows.append(row(libs, case, basis, "tavi", source, target,
                                    road_input(source, lat, lon)))
    return rows


# ---- zones, axes, the national formula, geocentric ----------------------------

def zone_rows(libs):
    """Automatic UTM zones and MRB 1948 axes around their borders (no county
    formula on these roads, so both deliverables give the same)."""
    rows = []
    lats = (55.9, 56.1, 59.0, 63.9, 64.1, 64.4, 64.6, 71.9, 72.1, 75.0, 83.9)
    lons = (2.9, 3.1, 5.9, 6.1, 8.9, 9.1, 11.9, 12.1, 17.9, 18.1, 20.9, 21.1, 29.9, 30.1, 32.9,
            33.1)
    for lat in lats:
        for lon in lons:
            rows.append(row(libs, "auto zone", "old", "types", "6:0", "7:0", (lat, lon, 0.0)))
            rows.append(row(libs, "auto zone", "old", "types", "2:0", "3:0", (lat, lon, 0.0)))
    # Eastern axis limits in 10' units from Oslo: -21, -7, 7.5, 26, 49, 73, 97.5,
    # 125; south of the axis-4 northing 631270 axis 3 stands for the eastern axes.
    for lat in (60.0, 63.6, 63.7, 68.0):
        for limit in (-21, -7, 7.5, 26, 49, 73, 97.5, 125, 130):
            for side in (-0.02, 0.02):
                point = (lat, limit / 6.0 + side, 0.0)
                rows.append(row(libs, "auto axis", "old", "types", "5:0", "4:0", point))
                # The forward choice (limit 125 for axis 8) from axis 8 itself.
                on8 = libs.convert("old", "types", "5:0", "4:8", point, ())
                if on8.code == 0:
                    rows.append(row(libs, "auto axis forward", "old", "types", "4:8", "4:0",
                                    (on8.n, on8.e, 0.0)))
    # The forward choice south and north of the axis-4 northing 631270, from
    # every eastern axis at its own meridian.
    meridians = (-28, -14, 0, 15, 37, 61, 85, 110)
    for axis in range(4, 9):
        for lat in (63.62, 63.66, 63.70, 63.75):
            point = (lat, meridians[axis - 1] / 6.0 + 0.1, 0.0)
            on_axis = libs.convert("old", "types", "5:0", "4:%d" % axis, point, ())
            if on_axis.code == 0:
                rows.append(row(libs, "auto axis forward", "old", "types", "4:%d" % axis, "4:0",
                                (on_axis.n, on_axis.e, 0.0)))
    return rows


def zone_change_rows(libs):
    """UTM positions carried to the zone they belong to (target zone 0), from
    zones 31 and 36 across up to three zone borders, in both datums."""
    rows = []
    for geo, utm in (("6:0", "7"), ("2:0", "3")):
        for lat in (56.5, 60.0, 64.5, 68.0, 71.5, 73.0):
            for from_zone, lons in ((31, (1.0, 5.99, 6.01, 8.0, 10.0, 11.99, 12.01, 14.0, 16.5,
                                          21.0, 26.0)),
                                    (36, (13.0, 19.0, 22.0, 23.99, 24.01, 28.0, 29.99, 30.01,
                                          31.0, 38.0))):
                for lon in lons:
                    start = libs.convert("old", "types", geo, "%s:%d" % (utm, from_zone),
                                         (lat, lon, 0.0), ())
                    if start.code == 0:
                        rows.append(row(libs, "zone change", "old", "types",
                                        "%s:%d" % (utm, from_zone), utm + ":0",
                                        (start.n, start.e, 0.0)))
    return rows


def national_rows(libs):
    """The national formula (MRB 1948 axis <-> ED50 UTM) along every axis,
    every 0.75 degree of latitude, both ways."""
    rows = []
    meridians = (-28, -14, 0, 15, 37, 61, 85, 110)  # 10' units east of Oslo
    for axis in range(1, 9):
        for k in range(19):
            lat = 57.9 + 0.75 * k
            lon_oslo = meridians[axis - 1] / 6.0 + 0.31
            first = libs.convert("old", "types", "5:0", "4:%d" % axis, (lat, lon_oslo, 0.0), ())
            if first.code > 0:
                continue
            rows.append(row(libs, "national axis %d" % axis, "old", "types", "4:%d" % axis,
                            "3:0", (first.n, first.e, 0.0)))
            rows.append(row(libs, "national axis %d" % axis, "old", "types", "4:%d" % axis,
                            "2:0", (first.n, first.e, 0.0)))
    return rows


def local_plane_rows(libs):
    """The local plane system over the area of its 33 common points (its fit
    takes the points of a window around each position), both ways."""
    rows = []
    for k in range(8):
        for j in range(10):
            n, e = 437000.0 + 25000.0 * k, -45000.0 + 25000.0 * j
            rows.append(row(libs, "local plane", "old", "tavi", "53", "1", (n, e, 10.0)))
            rows.append(row(libs, "local plane", "old", "tavi", "1", "53", (n, e, 10.0)))
    return rows


def geocentric_rows(libs):
    rows = []
    for basis in BASES:
        for lat, lon, h in ((58.45, 5.75, 50.0), (59.6, 6.9, 1200.0), (60.5, 9.0, 0.0),
                            (56.5, 13.5, 10.0)):  # the last one outside the grid
            rows.append(row(libs, "geocentric", basis, "types", "6:0", "8:0", (lat, lon, h)))
            forward = libs.convert(basis, "types", "6:0", "8:0", (lat, lon, h), ())
            if forward.n is not None:
                rows.append(row(libs, "geocentric back", basis, "types", "8:0", "6:0",
                                (forward.n, forward.e, forward.h)))
    return rows


# ---- the converter --------------------------------------------------------------

# (example, arguments, standard input or "-"): the text converter's examples of
# docs/fylktrans.md (most of them) and a few more, run in the source folder
# with the files named relative to it.
CONVERTER_EXAMPLES = [
    ("main job", "--basis both --from 1 --to 22 --header " + EXAMPLE, "-"),
    ("system types", "--from-type 4:1 --to-type 7 --header " + EXAMPLE, "-"),
    ("dms out", "--basis renovated --from 1 --to 84 --out-angles dms " + EXAMPLE, "-"),
    ("geocentric", "--from-type 6 --to-type 8", "Rv101 58.450784632 5.745736618 50.0"),
    ("common points", "--from 1 --to 22 --common-points " + EXAMPLE, "-"),
    ("extra replace", "--basis both --from 1 --to 22 --extra-points examples/extra_points_pne.txt"
     " --extra-mode replace " + EXAMPLE, "-"),
    ("extra add, both, trailing fields", "--basis both --from 1 --to 22 --common-points"
     " --extra-points examples/extra_points_nep.txt --extra-mode add tests/golden/trailing.txt",
     "-"),
    ("bad lines", "--from 1 --to 22 tests/golden/mixed.txt", "-"),
    ("version old", "version", "-"),
    ("version renovated", "version --basis renovated", "-"),
    ("axis", "axis -4.7", "-"),
    ("axis neighbour", "axis -4.7 --neighbour", "-"),
    ("zone", "zone 5.75", "-"),
    ("scale", "scale euref89:32 58.45 5.75 --out-angles dms", "-"),
    ("scale mrb", "scale mrb:1 58.45 5.75", "-"),
    ("sheet", "sheet 58.45 5.75", "-"),
    ("height", "height 58.45 5.75", "-"),
    ("area", "area 58.45 5.75", "-"),
    ("area outside", "area 61.0 6.0", "-"),
    ("polygon", "area 0 0 --polygon", "-"),
]


def run_converter(build, args, stdin):
    env = dict(os.environ)
    env["FYLK_LIBRARY_DIR"] = build  # a command must come first: no option before it
    env["FYLK_DATA_DIR"] = os.path.join(SOURCE, "data")
    p = subprocess.run([os.path.join(build, "fylktrans")] + args.split(),
                       input=None if stdin == "-" else stdin + "\n", capture_output=True,
                       text=True, cwd=SOURCE, env=env,
                       stdin=subprocess.DEVNULL if stdin == "-" else None)
    def local(text):  # the folders of this tree named the same in every tree
        return text.replace(build, "<build>").replace(SOURCE, "<source>")
    return p.returncode, local(p.stdout).splitlines(), local(p.stderr).splitlines()


def converter_rows(build):
    rows = []
    for name, args, stdin in CONVERTER_EXAMPLES:
        status, out, err = run_converter(build, args, stdin)
        for stream, lines in (("out", out), ("err", err)):
            for k, text in enumerate(lines, start=1):
                rows.append((name, args, stdin, str(status), stream, str(k), text))
    return rows


def write(path, header, columns, rows):
    with open(path, "w") as f:
        f.write(header + "\n")
        f.write("\t".join(columns) + "\n")
        for r in rows:
            if any("\t" in v for v in r):
                raise SystemExit("a tab in a value of %r" % (r,))
            f.write("\t".join(r) + "\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build", help="the build folder (libraries, fylktrans)")
    parser.add_argument("--out", default="tests/golden", help="where the tables go")
    a = parser.parse_args()
    build = os.path.abspath(a.build)
    header = "# generated by: python3 tests/golden/make_golden.py --build %s --out %s" % (
        a.build, a.out)
    libs = Libraries(build)
    points = (example_rows(libs) + edge_rows(libs) + zone_rows(libs) + zone_change_rows(libs)
              + national_rows(libs)
              + local_plane_rows(libs) + geocentric_rows(libs))
    write(os.path.join(a.out, "points.tsv"), header, POINT_COLUMNS, points)
    write(os.path.join(a.out, "converter.tsv"), header, CONVERTER_COLUMNS, converter_rows(build))


if __name__ == "__main__":
    main()

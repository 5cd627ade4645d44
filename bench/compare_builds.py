#!/usr/bin/env python3
"""Whether two builds of a deliverable give the same results, bit for bit or
within a tolerance: points on the roads through the county formula (MRB 1948
axis 1, EUREF89 UTM 32 and geographic, ED50 UTM 32, the local plane system),
scattered over the county and as survey walks (steps of up to 10 m and of up
to 300 m), with and without extra common points (the example file and 2500
points of the county written for the run, added and alone), each converted
by both builds through the Python module's array path (the batch engine; its
chunks of 1024 points are converted in input order).

    PYTHONPATH=python /usr/bin/python3 bench/compare_builds.py BEFORE AFTER \\
        [--basis renovated] [--points 100000] [--seed 31] [--within METRES] \\
        [--common-points 20000]

BEFORE and AFTER are folders holding the libraries (a build folder, or an
installed set).  Prints, per road and set-up, the points converted and
delivered, those whose outputs differ in any bit, the largest difference of
north and east (metres in the plane, degrees in EUREF89 geographic
coordinates) and of the heights (metres) among the points delivered by both
with the same code, and the points whose codes differ.  With fylkold (--basis
old) the first --common-points scattered points and the first half and
quarter as many of each walk are converted once more by both builds, one
point at a time with the common points used, and the points whose codes,
counts or names of the common points differ are counted.

Exit status 1 when any point differs in any bit, or, with --within, when a
difference exceeds METRES in the plane and in heights or METRES times 1e-5
degree in geographic coordinates (--within 1e-7: 1e-7 m and 1e-12 degree,
about 1.1e-7 m of latitude); and in either mode when a code, count or name
differs.
"""

import argparse
import os
import sys
import tempfile

import numpy as np

SOURCE = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
sys.path.insert(0, os.path.join(SOURCE, "python"))

import fylk  # noqa: E402

OSLO_DEGREES = 10.0 + 43.0 / 60.0 + 22.5 / 3600.0
ROADS = [(1, 22), (22, 1), (1, 84), (84, 1), (32, 84), (84, 32), (53, 22), (22, 53)]


def axis1_points(lib, n, seed):
    """Scattered points and two walks on MRB 1948 axis 1, inside the county."""
    polygon = np.array(lib.county_polygon())
    south, west = polygon.min(axis=0)
    north, east = polygon.max(axis=0)
    rng = np.random.default_rng(seed)
    lat, lon = [], []
    while len(lat) < n:
        la, lo = rng.uniform(south, north), rng.uniform(west, east)
        if lib.inside_county(la, lo):
            lat.append(la)
            lon.append(lo)
    for step, count in ((1e-4, n // 2), (3e-3, n // 4)):  # degrees of latitude
        la, lo = 59.0, 6.0
        for _ in range(count):
            na, no = la + step * rng.uniform(-1, 1), lo + 2 * step * rng.uniform(-1, 1)
            if lib.inside_county(na, no):
                la, lo = na, no
            lat.append(la)
            lon.append(lo)
    lat = np.array(lat)
    lon_oslo = np.array(lon) - OSLO_DEGREES
    axis1 = lib.transform_types((5, 0), (4, 1), (lat, lon_oslo, np.zeros_like(lat)))
    return np.column_stack([axis1.n, axis1.e, rng.uniform(0, 500, len(lat))])


def extra_points_file(lib, folder, seed):
    """2500 extra common points over the county (EUREF89 UTM 32, axis 1)."""
    points = axis1_points(lib, 2500, seed)[:2500]
    utm = lib.transform(1, 22, points, errors="keep").points
    rng = np.random.default_rng(seed + 1)
    name = os.path.join(folder, "extra_2500.txt")
    with open(name, "w") as f:
        f.write("Compare Sone 32 Akse 1 P,N,E\n")
        for i, (p, q) in enumerate(zip(points, utm)):
            f.write("X%07d %.4f %.4f %.4f %.4f\n" % (
                i, q[0] + rng.uniform(-0.05, 0.05), q[1] + rng.uniform(-0.05, 0.05), p[0], p[1]))
    return name


def largest_difference(r1, r2):
    """The points whose outputs differ in any bit, and the largest differences
    of north/east (metres, or degrees at a geographic target) and of the
    heights among the points both builds delivered with the same code."""
    differ = (r1.points.view(np.uint64) != r2.points.view(np.uint64)).any(axis=1)
    both = (r1.code == r2.code) & ~((r1.code > 0) & (r1.code < 200))
    d = np.abs(r1.points[both] - r2.points[both])
    plane = float(d[:, :2].max()) if len(d) else 0.0
    height = float(d[:, 2].max()) if len(d) else 0.0
    return differ, plane, height


def common_points_mismatches(before, after, src, dst, points):
    """The points whose codes, counts or names of the common points used
    differ, converted one at a time by both builds."""
    rows = points.tolist()
    r1 = before.transform(src, dst, rows, errors="keep", common_points=True)
    r2 = after.transform(src, dst, rows, errors="keep", common_points=True)
    return sum((x.code, x.count, x.names) != (y.code, y.count, y.names) for x, y in zip(r1, r2))


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("before")
    p.add_argument("after")
    p.add_argument("--basis", default="renovated", choices=["old", "renovated"])
    p.add_argument("--points", type=int, default=100000)
    p.add_argument("--seed", type=int, default=31)
    p.add_argument("--within", type=float, metavar="METRES",
                   help="accept differences up to METRES in the plane and in heights, "
                        "METRES times 1e-5 degree in geographic coordinates")
    p.add_argument("--common-points", type=int, default=20000, metavar="N",
                   help="fylkold: the scattered points (and half and a quarter as many of "
                        "each walk) whose common points used are compared (0: none)")
    a = p.parse_args()
    before = fylk.Library(a.basis, path=a.before)
    after = fylk.Library(a.basis, path=a.after)
    axis1 = axis1_points(before, a.points, a.seed)
    inputs = {1: axis1}
    for code in (22, 84, 32, 53):
        inputs[code] = before.transform(1, code, axis1, errors="keep").points
    # The points checked one at a time: the start of the scattered points
    # and of each walk, so that the walks keep their order.
    k = min(a.common_points, a.points) if a.basis == "old" else 0
    one_by_one = np.r_[0:k, a.points:a.points + k // 2,
                       a.points + a.points // 2:a.points + a.points // 2 + k // 4]
    failed, results, differing = 0, 0, 0
    with tempfile.TemporaryDirectory() as folder:
        setups = [("built-in points", None, None),
                  ("example extra points added",
                   os.path.join(SOURCE, "examples", "extra_points_pne.txt"), "add"),
                  ("2500 extra points added", extra_points_file(before, folder, a.seed), "add"),
                  ("2500 extra points alone", os.path.join(folder, "extra_2500.txt"), "replace")]
        for name, extra, mode in setups:
            for lib in (before, after):
                if extra:
                    lib.use_extra_points(extra, mode)
                else:
                    lib.extra_points_off()
            for src, dst in ROADS:
                points = inputs[src]
                r1 = before.transform(src, dst, points, errors="keep")
                r2 = after.transform(src, dst, points, errors="keep")
                differ, plane, height = largest_difference(r1, r2)
                codes = int((r1.code != r2.code).sum())
                unit = "degree" if dst == 84 else "m"
                line = "%-26s %2d -> %2d: %6d points, %6d delivered, %6d differ, " \
                       "largest %.2g %s, h %.2g m, %d codes differ" % (
                           name, src, dst, len(points), int((r1.code <= 0).sum()),
                           int(differ.sum()), plane, unit, height, codes)
                if len(one_by_one):
                    mismatched = common_points_mismatches(before, after, src, dst,
                                                          points[one_by_one])
                    line += ", %d of %d codes/counts/names differ" % (
                        mismatched, len(one_by_one))
                else:
                    mismatched = 0
                if a.within is None:
                    bad = int(differ.sum()) + codes + mismatched
                else:
                    limit = a.within * (1e-5 if dst == 84 else 1.0)
                    bad = (plane > limit) + (height > a.within) + codes + mismatched
                    if plane > limit or height > a.within:
                        line += "  BEYOND THE LIMIT"
                failed += bool(bad)
                results += len(points)
                differing += int((differ | (r1.code != r2.code)).sum())
                print(line)
    roads = len(setups) * len(ROADS)
    print("%d of %d results differ" % (differing, results))
    if a.within is None:
        print("%d of %d roads and set-ups differ" % (failed, roads))
    else:
        print("%d of %d roads and set-ups beyond %g m (%g degree) or with codes, counts or "
              "names differing" % (failed, roads, a.within, a.within * 1e-5))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

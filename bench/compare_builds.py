#!/usr/bin/env python3
"""Whether two builds of a deliverable give the same results, bit for bit:
points on the roads through the county formula (MRB 1948 axis 1, EUREF89
UTM 32 and geographic, ED50 UTM 32, the local plane system), scattered over
the county and as survey walks (steps of up to 10 m and of up to 300 m),
with and without extra common points (the example file and 2500 points of
the county written for the run, added and alone), each converted by both
builds through the Python module's array path (the batch engine; its chunks
of 1024 points are converted in input order).

    PYTHONPATH=python /usr/bin/python3 bench/compare_builds.py BEFORE AFTER \\
        [--basis renovated] [--points 100000] [--seed 31]

BEFORE and AFTER are folders holding the libraries (a build folder, or an
installed set).  Prints, per road and set-up, the points converted and those
whose outputs or codes differ in any bit; exits with status 1 when any does.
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


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("before")
    p.add_argument("after")
    p.add_argument("--basis", default="renovated", choices=["old", "renovated"])
    p.add_argument("--points", type=int, default=100000)
    p.add_argument("--seed", type=int, default=31)
    a = p.parse_args()
    before = fylk.Library(a.basis, path=a.before)
    after = fylk.Library(a.basis, path=a.after)
    axis1 = axis1_points(before, a.points, a.seed)
    inputs = {1: axis1}
    for code in (22, 84, 32, 53):
        inputs[code] = before.transform(1, code, axis1, errors="keep").points
    differing = 0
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
                same = ((r1.points.view(np.uint64) == r2.points.view(np.uint64)).all(axis=1)
                        & (r1.code == r2.code))
                bad = int((~same).sum())
                differing += bad
                print("%-28s %2d -> %2d: %7d points, %7d delivered, %d differ" % (
                    name, src, dst, len(points), int((r1.code <= 0).sum()), bad))
    print("%d results differ" % differing)
    return 1 if differing else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""How far the two deliverables' results lie apart: random points uniform
over the county area, converted from MRB 1948 axis 1 to EUREF89 UTM zone 32
(Tavi codes 1 -> 22) by fylkold and by fylkren through the Python module's
array path (the batch engine), and the distance between the two results in
the UTM plane.

    PYTHONPATH=python /usr/bin/python3 bench/basis_difference.py [--build build] [--points 200000] [--seed 1948]

The points are drawn uniformly in MRB 1948 latitude and longitude over the
bounding box of fylkold's county polygon and kept when both deliverables'
area tests (finomr) put them inside; each is projected onto axis 1 by
fylkold (the projection alone, no county formula), and that axis-1 position
is converted by both.  Prints the median, the 95 % and 99 % quantiles and
the largest difference, overall and by fylkren's quality class.
"""

import argparse
import os
import sys

import numpy as np

SOURCE = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
sys.path.insert(0, os.path.join(SOURCE, "python"))

import fylk  # noqa: E402

OSLO_DEGREES = 10.0 + 43.0 / 60.0 + 22.5 / 3600.0


def quantiles(d):
    return "median %.3f m, 95 %% %.3f m, 99 %% %.3f m, largest %.3f m" % (
        np.median(d), np.quantile(d, 0.95), np.quantile(d, 0.99), d.max())


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--build", default=os.path.join(SOURCE, "build"))
    p.add_argument("--points", type=int, default=200000)
    p.add_argument("--seed", type=int, default=1948)
    a = p.parse_args()
    old = fylk.Library("old", path=a.build)
    ren = fylk.Library("renovated", path=a.build)
    polygon = np.array(old.county_polygon())
    south, west = polygon.min(axis=0)
    north, east = polygon.max(axis=0)
    rng = np.random.default_rng(a.seed)
    lat, lon = [], []
    while len(lat) < a.points:
        la = rng.uniform(south, north)
        lo = rng.uniform(west, east)
        if old.inside_county(la, lo) and ren.inside_county(la, lo):
            lat.append(la)
            lon.append(lo)
    lat = np.array(lat)
    lon_oslo = np.array(lon) - OSLO_DEGREES  # type 5 counts longitudes from Oslo
    axis1 = old.transform_types((5, 0), (4, 1), (lat, lon_oslo, np.zeros_like(lat)))
    if (axis1.code != 0).any():
        raise SystemExit("a point could not be projected onto axis 1")
    points = np.column_stack([axis1.n, axis1.e, axis1.h])
    a_old = old.transform(1, 22, points, errors="keep")
    a_ren = ren.transform(1, 22, points, errors="keep")
    ok = (a_old.code <= 0) & (a_ren.code <= 0)
    d = np.hypot(a_old.points[ok, 0] - a_ren.points[ok, 0],
                 a_old.points[ok, 1] - a_ren.points[ok, 1])
    classes = a_ren.code[ok]
    print("%d points inside the county (seed %d), %d converted by both" % (
        len(lat), a.seed, ok.sum()))
    print("all: " + quantiles(d))
    for c in sorted(set(classes.tolist()), reverse=True):
        sel = classes == c
        print("fylkren class %d (%d points, %.1f %%): %s" % (
            c, sel.sum(), 100.0 * sel.sum() / len(d), quantiles(d[sel])))


if __name__ == "__main__":
    main()

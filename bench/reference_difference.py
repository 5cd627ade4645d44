#!/usr/bin/env python3
"""How far this build's fylkold lies from another build of it (the build
before a change, given by its file): the same points through both, one
point at a time, on the roads MRB 1948 axis 1 <-> EUREF89 UTM 32 (Tavi 1,
22) and axis 1 -> EUREF89 geographic (84), with the built-in common points
and with 2500 extra common points added.

    PYTHONPATH=python /usr/bin/python3 bench/reference_difference.py \\
        --reference /path/to/other/libfylkold.so.1 [--build build] [--points 3000]

The points: traverses with steps of up to 10 m and of up to 100 m, and
points at random over the county (the batches of bench_roads and more).
Prints, per road and batch, the largest difference (metres in the plane,
degrees in geographic coordinates), how many points differ at all, and
whether the codes, counts and names of the common points used agree.
Exit status 1 when a difference exceeds 1e-7 m (1e-12 degree) or a code,
count or name differs.
"""

import argparse
import os
import random
import sys
import tempfile

SOURCE = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
sys.path.insert(0, os.path.join(SOURCE, "python"))

import fylk  # noqa: E402

PLANE_LIMIT = 1e-7     # metres
ANGLE_LIMIT = 1e-12    # degrees


def axis1_batches(lib, count, seed):
    """Traverses at 10 m and 100 m and spread points, all inside the county."""
    rng = random.Random(seed)

    def inside(p):
        return lib.transform(1, 22, [p], errors="keep")[0].ok

    batches = {}
    for name, step in (("walk 10 m", 10.0), ("walk 100 m", 100.0)):
        p = (105000.0, -2000.0, 40.0)
        pts = []
        while len(pts) < count:
            q = (p[0] + rng.uniform(-step, step), p[1] + rng.uniform(-step, step), p[2])
            if inside(q):
                p = q
            pts.append(p)
        batches[name] = pts
    pts = []
    while len(pts) < count:
        q = (rng.uniform(-30000, 230000), rng.uniform(-115000, 90000), 0.0)
        if inside(q):
            pts.append(q)
    batches["spread"] = pts
    return batches


def extra_points_file(lib, seed):
    """2500 extra common points: axis-1 positions over the county and their
    UTM 32 positions from the county formula with up to 0.2 m of noise."""
    rng = random.Random(seed)
    fd, name = tempfile.mkstemp(prefix="fylk-reference-", suffix=".txt")
    rows = []
    while len(rows) < 2500:
        a = (rng.uniform(-30000, 230000), rng.uniform(-115000, 90000), 0.0)
        r = lib.transform(1, 22, [a], errors="keep")[0]
        if r.ok:
            rows.append((r.n + rng.uniform(-0.2, 0.2), r.e + rng.uniform(-0.2, 0.2), a[0], a[1]))
    with os.fdopen(fd, "w") as out:
        out.write("Reference points Sone 32 Akse 1 P,N,E\n")
        for i, (n, e, an, ae) in enumerate(rows):
            out.write("R%07d %.4f %.4f %.4f %.4f\n" % (i, n, e, an, ae))
    return name


def compare(ours, theirs, from_code, to_code, points):
    a = ours.transform(from_code, to_code, points, errors="keep", common_points=True)
    b = theirs.transform(from_code, to_code, points, errors="keep", common_points=True)
    largest, differing, mismatched = 0.0, 0, 0
    for x, y in zip(a, b):
        if (x.code, x.count, x.names) != (y.code, y.count, y.names):
            mismatched += 1
            continue
        if not x.ok:
            continue
        d = max(abs(x.n - y.n), abs(x.e - y.e))
        differing += d != 0.0
        largest = max(largest, d)
    return largest, differing, mismatched


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--reference", required=True, help="the other build's libfylkold.so")
    p.add_argument("--build", default=os.path.join(SOURCE, "build"))
    p.add_argument("--points", type=int, default=3000, help="points a batch")
    p.add_argument("--seed", type=int, default=31)
    args = p.parse_args()

    ours = fylk.Library("old", path=os.path.join(args.build, "libfylkold.so"), private=True)
    theirs = fylk.Library("old", path=args.reference, private=True)
    batches = axis1_batches(ours, args.points, args.seed)
    extra = extra_points_file(ours, args.seed + 1)
    failed = False
    try:
        for setting in ("built-in points", "2500 extra points"):
            for lib in (ours, theirs):
                if setting == "built-in points":
                    lib.extra_points_off()
                else:
                    lib.use_extra_points(extra, "add")
            for batch, axis1 in batches.items():
                utm32 = [(r.n, r.e, r.h) for r in
                         ours.transform(1, 22, axis1, errors="keep")]
                for from_code, to_code, points, unit, limit in (
                        (1, 22, axis1, "m", PLANE_LIMIT),
                        (22, 1, utm32, "m", PLANE_LIMIT),
                        (1, 84, axis1, "degree", ANGLE_LIMIT)):
                    largest, differing, mismatched = compare(ours, theirs, from_code, to_code,
                                                             points)
                    bad = largest > limit or mismatched > 0
                    failed = failed or bad
                    print("%-17s %-10s %2d -> %2d: largest %.3g %s, %d of %d points differ, "
                          "%d codes/counts/names differ%s" % (
                              setting, batch, from_code, to_code, largest, unit, differing,
                              len(points), mismatched, "  BEYOND THE LIMIT" if bad else ""))
    finally:
        os.unlink(extra)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

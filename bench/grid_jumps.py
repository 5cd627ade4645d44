"""Where an exported grid errs by more than 1 mm, does the county formula
itself jump there?  For random county points whose result through cct (the
county formula's grid, road 9 -> 84) lies more than 1 mm from the library,
the library is evaluated on a lattice of 0.25 m around the point (81 x 81
nodes, 20 m across, wider than the grid's finest cells of 7 x 4 m); the
largest difference between neighbouring lattice nodes is the jump of the
formula there (a smooth formula changes by far less than 0.01 mm over
0.25 m).  Prints the share of those points with a jump above 1 mm within
10 m, and the sizes of the jumps against the points' errors.

usage:
  PYTHONPATH=python FYLK_LIBRARY_DIR=build python3 bench/grid_jumps.py \\
      --fylktrans build/fylktrans --grid old=OLD.gsb [--points 100000] [--seed 27]
"""

import argparse
import os
import subprocess
import sys

import numpy as np

import fylk

sys.path.insert(0, os.path.dirname(__file__))
from proj_roads import GRS80, OSLO_DEGREES, county_points, ground, run_cct  # noqa: E402

STEP_M = 0.25
HALF = 40  # lattice nodes each side: 10 m


def largest_step(lib, la, lo):
    """The largest change of the county formula's shift between neighbours
    of the lattice (degrees, longitudes from Oslo), in mm on the ground."""
    r = lib.transform(9, 84, np.column_stack((la.ravel(), lo.ravel())), errors="keep")
    p = r.points[:, :2].reshape(la.shape + (2,))
    shift = np.stack((p[..., 0] - la, p[..., 1] - (lo + OSLO_DEGREES)), axis=2)
    steps = []
    for a, b in ((shift[1:, :], shift[:-1, :]), (shift[:, 1:], shift[:, :-1])):
        d = ground(a[..., 0] - b[..., 0], a[..., 1] - b[..., 1], la.mean(), GRS80) * 1000
        steps.append(np.nanmax(np.where(np.isfinite(d), d, 0)))
    return max(steps)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--fylktrans", required=True)
    ap.add_argument("--grid", action="append", required=True, help="BASIS=FILE")
    ap.add_argument("--points", type=int, default=100000)
    ap.add_argument("--seed", type=int, default=27)
    ap.add_argument("--sample", type=int, default=400, help="bad points examined")
    args = ap.parse_args()
    for given in args.grid:
        basis, grid = given.split("=", 1)
        lib = fylk.Library(basis)
        geo = county_points(lib, args.points, args.seed)
        oslo = np.column_stack((geo[:, 0], geo[:, 1] - OSLO_DEGREES))
        want = lib.transform(9, 84, oslo, errors="keep").points[:, :2]
        pipeline = subprocess.run(
            [args.fylktrans, "proj-pipeline", "--basis", basis, "--from", "9", "--to", "84",
             "--grid", grid, "-q"], capture_output=True, text=True, check=True).stdout.strip()
        got = run_cct(pipeline, oslo[:, ::-1])[:, ::-1]
        err = ground(got[:, 0] - want[:, 0], got[:, 1] - want[:, 1], want[:, 0], GRS80) * 1000
        bad = np.flatnonzero(err > 1.0)
        rng = np.random.default_rng(args.seed)
        pick = rng.choice(bad, size=min(args.sample, len(bad)), replace=False)
        jumps = []
        offsets = np.arange(-HALF, HALF + 1) * STEP_M
        for k in pick:
            lat, lon = oslo[k]
            dlat = offsets / 111200.0
            dlon = offsets / (111200.0 * np.cos(np.radians(lat)))
            la, lo = np.meshgrid(lat + dlat, lon + dlon, indexing="ij")
            jumps.append(largest_step(lib, la, lo))
        jumps = np.array(jumps)
        errs = err[pick]
        print("# %s, grid %s: %d of %d points (%.2f %%) over 1 mm; %d examined"
              % (basis, os.path.basename(grid), len(bad), len(err), 100.0 * len(bad) / len(err),
                 len(pick)))
        print("  with a jump of the formula over 1 mm within 10 m: %.1f %%"
              % (100.0 * np.mean(jumps > 1.0)))
        print("  jump sizes (mm): median %.2f, 95 %% %.1f, largest %.1f"
              % (np.median(jumps), np.quantile(jumps, 0.95), jumps.max()))
        print("  errors of those points (mm): median %.2f, 95 %% %.1f, largest %.1f"
              % (np.median(errs), np.quantile(errs, 0.95), errs.max()))
        print("  error no larger than the jump beside it: %.1f %%"
              % (100.0 * np.mean(errs <= jumps + 0.01)))
        # For scale: the same lattice where the grid is within 0.01 mm.
        calm = rng.choice(np.flatnonzero(err < 0.01), size=20, replace=False)
        calm_steps = []
        for k in calm:
            lat, lon = oslo[k]
            la, lo = np.meshgrid(lat + offsets / 111200.0,
                                 lon + offsets / (111200.0 * np.cos(np.radians(lat))), indexing="ij")
            calm_steps.append(largest_step(lib, la, lo))
        print("  for scale, the largest step on the lattice where the grid is within "
              "0.01 mm: median %.4f mm" % np.median(calm_steps))


if __name__ == "__main__":
    main()

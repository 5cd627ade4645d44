"""The exported shift grid through PROJ's own programs against the library,
road by road: `fylktrans proj-pipeline` prints the pipeline, `cct` runs it on
random points of the county, the library (TaviTrans through the batch
engine) converts the same points, and the distances between the two are
reported (median, 95 %, 99 %, largest) with the points PROJ refused.

Points: uniform in the county polygon's bounding box, kept when the
deliverable's own area test (finomr) accepts their MRB 1948 position.  The
roads start from the library's own coordinates of those points: axis 1 and
MRB 1948 geographic (Tavi 9, longitudes from Oslo) for the forward roads,
the library's EUREF89 UTM 32 and geographic results for the backward roads.
The distances are on the ground: metres of the plane for plane systems, the
GRS80 (or Bessel) radii of curvature for geographic ones.

usage:
  PYTHONPATH=python FYLK_LIBRARY_DIR=build python3 bench/proj_roads.py \\
      --fylktrans build/fylktrans --grid old=OLD.gsb --grid renovated=REN.gsb \\
      [--points 100000] [--seed 27] [--roads 1:22,22:1,9:84,84:9] [--program cct]
"""

import argparse
import math
import os
import subprocess
import sys
import tempfile

import numpy as np

import fylk

GRS80 = (6378137.0, 1 / 298.257222101)
BESSEL = (6377492.0176, 1 / 299.1528129)
OSLO_DEGREES = 10 + 43 / 60 + 22.5 / 3600


def county_points(lib, count, seed):
    poly = lib.county_polygon()
    lat = [p[0] for p in poly]
    lon = [p[1] for p in poly]
    rng = np.random.default_rng(seed)
    out = []
    while len(out) < count:
        la = rng.uniform(min(lat), max(lat), 4 * count)
        lo = rng.uniform(min(lon), max(lon), 4 * count)
        for a, o in zip(la, lo):
            if lib.inside_county(a, o):
                out.append((a, o))
                if len(out) == count:
                    break
    return np.array(out)


def ground(dlat_deg, dlon_deg, lat_deg, ellipsoid):
    a, f = ellipsoid
    e2 = f * (2 - f)
    s = np.sin(np.radians(lat_deg))
    w = np.sqrt(1 - e2 * s * s)
    meridian, normal = a * (1 - e2) / w ** 3, a / w
    return np.hypot(np.radians(dlat_deg) * meridian,
                    np.radians(dlon_deg) * normal * np.cos(np.radians(lat_deg)))


def number(text):
    """A value of cct's or cs2cs's output; inf for a refused point."""
    try:
        return float(text)
    except ValueError:
        return math.inf


def run_cct(pipeline, xy):
    text = "\n".join("%.12f %.12f 0" % (x, y) for x, y in xy) + "\n"
    run = subprocess.run(["cct", "-d", "12"] + pipeline.split(), input=text,
                         capture_output=True, text=True, check=True)
    rows = [line.split() for line in run.stdout.splitlines()
            if line.strip() and not line.startswith("#")]
    values = np.array([[number(r[0]), number(r[1])] for r in rows])
    if len(values) != len(xy):
        raise RuntimeError("cct returned %d rows for %d points" % (len(values), len(xy)))
    return values


def run_cs2cs(systems, xy):
    text = "\n".join("%.12f %.12f 0" % (x, y) for x, y in xy) + "\n"
    run = subprocess.run(["cs2cs", "-f", "%.10f"] + systems.split(), input=text,
                         capture_output=True, text=True, check=True)
    rows = [line.split() for line in run.stdout.splitlines() if line.strip()]
    values = np.array([[number(r[0]), number(r[1])] for r in rows])
    return values


def run_pyproj(pipeline, xy):
    from pyproj import Transformer
    t = Transformer.from_pipeline(pipeline)
    x, y = t.transform(xy[:, 0], xy[:, 1], errcheck=False)
    return np.column_stack((np.asarray(x, dtype=float), np.asarray(y, dtype=float)))


# The EPSG systems of the roads' ends, for ogr2ogr's -s_srs and -t_srs.
EPSG = {1: 27391, 22: 25832, 9: 4817, 84: 4258}


def run_ogr2ogr(pipeline, xy, src, dst, workdir):
    """The recipe: a GeoPackage of points in the source's EPSG system,
    ogr2ogr -t_srs EPSG:target -ct PIPELINE, read back in GIS order."""
    csv = os.path.join(workdir, "points.csv")
    with open(csv, "w") as f:
        f.write("id,x,y\n")
        for k, (x, y) in enumerate(xy):
            f.write("%d,%.12f,%.12f\n" % (k, x, y))
    gpkg_in, gpkg_out = (os.path.join(workdir, n) for n in ("in.gpkg", "out.gpkg"))
    for f in (gpkg_in, gpkg_out):
        if os.path.exists(f):
            os.remove(f)
    subprocess.run(["ogr2ogr", "-f", "GPKG", gpkg_in, csv, "-oo", "X_POSSIBLE_NAMES=x", "-oo",
                    "Y_POSSIBLE_NAMES=y", "-a_srs", "EPSG:%d" % EPSG[src], "-nln", "points"],
                   check=True, capture_output=True)
    subprocess.run(["ogr2ogr", "-f", "GPKG", gpkg_out, gpkg_in, "-t_srs", "EPSG:%d" % EPSG[dst],
                    "-ct", pipeline, "-skipfailures"], check=True, capture_output=True)
    info = subprocess.run(["ogrinfo", "-so", gpkg_out, "points"], capture_output=True,
                          text=True).stdout
    if 'ID["EPSG",%d]]' % EPSG[dst] not in info:
        raise RuntimeError("ogr2ogr wrote another CRS than EPSG:%d" % EPSG[dst])
    out = subprocess.run(["ogr2ogr", "-f", "CSV", "/vsistdout/", gpkg_out, "-lco",
                          "GEOMETRY=AS_XY"], capture_output=True, text=True, check=True).stdout
    values = np.full((len(xy), 2), np.inf)
    for line in out.splitlines()[1:]:
        cols = line.replace('"', "").split(",")
        if cols[0] and cols[1]:  # a feature that failed has no geometry
            values[int(float(cols[2]))] = (float(cols[0]), float(cols[1]))
    return values


KIND = {1: "plane", 22: "plane", 9: "geographic", 84: "geographic"}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--fylktrans", required=True)
    ap.add_argument("--grid", action="append", required=True,
                    help="BASIS=FILE: the county formula's grid of a basis; a file "
                         "BASIS-FROM-TO.gsb beside it (export-grid --road FROM:TO) serves "
                         "its road instead")
    ap.add_argument("--points", type=int, default=100000)
    ap.add_argument("--seed", type=int, default=27)
    ap.add_argument("--roads", default="1:22,22:1,9:84,84:9")
    ap.add_argument("--program", choices=("cct", "cs2cs", "pyproj", "ogr2ogr"), default="cct")
    ap.add_argument("--extra", default="", help="more proj-pipeline options (ogr2ogr: "
                    "--axis-order epsg is added)")
    args = ap.parse_args()
    roads = [tuple(int(c) for c in r.split(":")) for r in args.roads.split(",")]
    print("# %s on %d random county points (seed %d); distances in mm"
          % (args.program, args.points, args.seed))
    print("# %-10s %-7s %10s %9s %9s %10s %8s %9s" % ("basis", "road", "median", "95%", "99%",
                                                     "largest", "refused", "<=1mm"))
    status = 0
    for given in args.grid:
        basis, grid = given.split("=", 1)
        lib = fylk.Library(basis)
        geo = county_points(lib, args.points, args.seed)
        # The starting coordinates of every system, from the library (type-5
        # and Tavi-9 longitudes count from the Oslo meridian).
        oslo = np.column_stack((geo[:, 0], geo[:, 1] - OSLO_DEGREES))
        axis = lib.transform_types((5, 0), (4, 1), oslo, errors="keep").points[:, :2]
        start = {1: axis, 9: oslo}
        start[22] = lib.transform(1, 22, axis, errors="keep").points[:, :2]
        start[84] = lib.transform(9, 84, oslo, errors="keep").points[:, :2]
        for src, dst in roads:
            ref = lib.transform(src, dst, start[src], errors="keep")
            lib_out = ref.points[:, :2]
            ok = np.isfinite(lib_out).all(axis=1) & np.isfinite(start[src]).all(axis=1)
            form = ["--form", "cs2cs"] if args.program == "cs2cs" else []
            own = os.path.join(os.path.dirname(grid), "%s-%d-%d.gsb" % (basis, src, dst))
            road_grid = own if os.path.exists(own) else grid
            pipeline = subprocess.run(
                [args.fylktrans, "proj-pipeline", "--basis", basis, "--from", str(src), "--to",
                 str(dst), "--grid", road_grid, "-q"] + form + args.extra.split() +
                (["--axis-order", "epsg"] if args.program == "ogr2ogr" else []),
                capture_output=True, text=True, check=True).stdout.strip()
            # PROJ's order: easting/longitude first; ogr2ogr's layers hold the
            # same order, and GDAL hands them to the pipeline in the EPSG
            # systems' order (hence --axis-order epsg).
            xy = start[src][ok][:, ::-1]
            if args.program == "cct":
                got = run_cct(pipeline, xy)
            elif args.program == "cs2cs":
                got = run_cs2cs(pipeline, xy)
            elif args.program == "pyproj":
                got = run_pyproj(pipeline, xy)
            else:
                with tempfile.TemporaryDirectory() as workdir:
                    got = run_ogr2ogr(pipeline, xy, src, dst, workdir)
            got = got[:, ::-1]
            want = lib_out[ok]
            refused = ~np.isfinite(got).all(axis=1) | (np.abs(got) > 1e30).any(axis=1)
            g, w = got[~refused], want[~refused]
            if KIND[dst] == "plane":
                d = np.hypot(g[:, 0] - w[:, 0], g[:, 1] - w[:, 1]) * 1000
            else:
                ell = GRS80 if dst == 84 else BESSEL
                d = ground(g[:, 0] - w[:, 0], g[:, 1] - w[:, 1], w[:, 0], ell) * 1000
            print("  %-10s %2d->%-3d %10.5f %9.4f %9.4f %10.3f %8d %8.2f%%  %s"
                  % (basis, src, dst, np.median(d), np.quantile(d, 0.95),
                     np.quantile(d, 0.99), d.max(), int(refused.sum()),
                     100.0 * np.mean(d <= 1.0), os.path.basename(road_grid)))
            sys.stdout.flush()
            if refused.any():
                status = 1
    return status


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""The GIS paths on a GeoPackage of 200 000 points, beside PROJ in one run.

`fylktrans vector` (every core, and one job) against GDAL's `ogr2ogr -t_srs`
on the same file, and `fylk.transform_geodataframe` against GeoPandas'
`to_crs` on the same GeoDataFrame, MRB 1948 axis 1 (EPSG:27391) -> EUREF89
UTM zone 32 (EPSG:25832).  PROJ takes EPSG's 7-parameter Helmert
transformation for that pair (NGO 1948 to ETRS89 (1); the run prints the
operation pyproj reports), so both comparisons are with PROJ's Helmert.
`ogr2ogr` is also timed without the GeoPackage's spatial index
(`-lco SPATIAL_INDEX=NO`), to show what the index costs every writer of the
file.  Each time is the best of --repeat runs (wall clock); a ratio is the
other program's time divided by ours (above 1: we are faster).

usage: bench/bench_gis.py [BUILD_DIR] [--points N] [--repeat K]
                          [--basis old|renovated] [--reference FYLKTRANS]

The points (random over the county, 3D, kept where the deliverable converts
them) are made once into BUILD_DIR/bench/gis-points-N.gpkg.  --reference
names another fylktrans (with its libraries beside it, e.g. a build of an
earlier tree): it is timed too, and its output must hold every vertex of
ours within --within metres (default 0: bit for bit; 1e-7 against a build
before fylkold's reuse across points, which moves results by up to 2e-8 m).
Needs Debian's python3 with python3-gdal, python3-geopandas, python3-pyproj
and numpy, and gdal-bin's ogr2ogr.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time
import warnings

HERE = os.path.dirname(os.path.abspath(__file__))


def best(repeat, run, before=None):
    """The best wall-clock seconds of `repeat` calls of run()."""
    times = []
    for _ in range(repeat):
        if before:
            before()
        t0 = time.perf_counter()
        run()
        times.append(time.perf_counter() - t0)
    return min(times)


def make_points(path, count, basis):
    """A GeoPackage layer `points` of `count` 3D points in EPSG:27391 with
    two attributes, where the deliverable converts every one."""
    import numpy as np
    from osgeo import ogr, osr
    import fylk

    rng = np.random.default_rng(20261231)
    lib = fylk.Library(basis)
    n = rng.uniform(-30000.0, 230000.0, count * 2)
    e = rng.uniform(-115000.0, 90000.0, count * 2)
    h = rng.uniform(0.0, 800.0, count * 2)
    ok = lib.transform(1, 22, (n, e, h), errors="keep").code <= 0
    n, e, h = n[ok][:count], e[ok][:count], h[ok][:count]
    if len(n) < count:
        sys.exit("bench_gis: too few points inside the county")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    part = path[:-len(".gpkg")] + ".part.gpkg"
    if os.path.exists(part):
        os.remove(part)
    ds = ogr.GetDriverByName("GPKG").CreateDataSource(part)
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(27391)
    layer = ds.CreateLayer("points", srs, ogr.wkbPoint25D)
    layer.CreateField(ogr.FieldDefn("name", ogr.OFTString))
    layer.CreateField(ogr.FieldDefn("height", ogr.OFTReal))
    defn = layer.GetLayerDefn()
    layer.StartTransaction()
    for k in range(count):
        f = ogr.Feature(defn)
        f.SetField(0, "P%06d" % k)
        f.SetField(1, float(h[k]))
        g = ogr.Geometry(ogr.wkbPoint25D)
        g.AddPoint(float(e[k]), float(n[k]), float(h[k]))
        f.SetGeometryDirectly(g)
        layer.CreateFeature(f)
    layer.CommitTransaction()
    ds = None
    os.replace(part, path)


def geometries(path):
    """Every feature's geometry as WKB, by feature id."""
    from osgeo import ogr
    ds = ogr.Open(path)
    layer = ds.GetLayer(0)
    return {f.GetFID(): f.GetGeometryRef().ExportToIsoWkb() for f in layer}


def largest_difference(ours, theirs):
    """The largest coordinate difference between two outputs of the same
    points (their features by id), inf where the features or their
    geometries' forms differ."""
    from osgeo import ogr
    if ours.keys() != theirs.keys():
        return float("inf")
    largest = 0.0
    for fid, wkb in ours.items():
        if wkb == theirs[fid]:
            continue
        a, b = ogr.CreateGeometryFromWkb(wkb), ogr.CreateGeometryFromWkb(theirs[fid])
        if a.GetGeometryType() != b.GetGeometryType() or a.GetPointCount() != b.GetPointCount():
            return float("inf")
        for k in range(a.GetPointCount()):
            largest = max(largest, *(abs(u - v) for u, v in zip(a.GetPoint(k), b.GetPoint(k))))
    return largest


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build", nargs="?", default=os.path.join(HERE, "..", "build"))
    parser.add_argument("--points", type=int, default=200000)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--basis", default="old", choices=("old", "renovated"))
    parser.add_argument("--reference", help="another fylktrans whose output must be ours")
    parser.add_argument("--within", type=float, default=0.0,
                        help="metres by which --reference's vertices may differ (default 0)")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    fylktrans = os.path.join(build, "fylktrans")
    os.environ.setdefault("FYLK_LIBRARY_DIR", build)
    sys.path.insert(0, os.path.join(HERE, "..", "python"))
    warnings.simplefilter("ignore")  # shapely 1.8's notes on what 2.0 changes

    import geopandas
    import pyproj
    import fylk

    src = os.path.join(build, "bench", "gis-points-%d.gpkg" % args.points)
    if not os.path.exists(src):
        print("making %s ..." % src, file=sys.stderr)
        make_points(src, args.points, args.basis)
    ogr2ogr = shutil.which("ogr2ogr")
    cores = os.cpu_count()
    operation = pyproj.Transformer.from_crs("EPSG:27391", "EPSG:25832").description
    print("%d points, EPSG:27391 -> EPSG:25832, fylk%s, best of %d (seconds; %d cores, "
          "load average %.1f at the start)" % (args.points, args.basis, args.repeat, cores,
                                                os.getloadavg()[0]))
    print("PROJ's operation: %s" % operation)

    work = tempfile.mkdtemp(prefix="bench-gis-", dir=os.path.join(build, "bench"))
    dst = os.path.join(work, "out.gpkg")

    def clear():
        if os.path.exists(dst):
            os.remove(dst)

    def command(*argv, env=None):
        return lambda: subprocess.run(argv, check=True, stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL, env=env)

    basis = ["--basis", args.basis]
    rows = []
    try:
        ours = best(args.repeat, command(fylktrans, "vector", *basis, "-q", "--to", "22", src,
                                         dst), clear)
        ours_wkb = geometries(dst)
        one = best(args.repeat, command(fylktrans, "vector", *basis, "-q", "--jobs", "1",
                                        "--to", "22", src, dst), clear)
        if geometries(dst) != ours_wkb:
            sys.exit("bench_gis: fylktrans vector --jobs 1 wrote other vertices than on "
                     "every core")
        rows.append(("fylktrans vector, %d jobs" % cores, ours, None))
        rows.append(("fylktrans vector, 1 job", one, None))
        if ogr2ogr:
            t = best(args.repeat, command(ogr2ogr, "-t_srs", "EPSG:25832", dst, src), clear)
            rows.append(("ogr2ogr -t_srs", t, t / ours))
            t = best(args.repeat, command(ogr2ogr, "-t_srs", "EPSG:25832", "-lco",
                                          "SPATIAL_INDEX=NO", dst, src), clear)
            rows.append(("ogr2ogr -t_srs, no spatial index", t, t / ours))
        else:
            print("ogr2ogr not found (Debian gdal-bin): its comparison is left out")
        if args.reference:
            reference = os.path.abspath(args.reference)
            folder = os.path.dirname(reference)
            env = dict(os.environ, LD_LIBRARY_PATH=folder)
            t = best(args.repeat, command(reference, "vector", *basis, "--library-dir", folder,
                                          "-q", "--to", "22", src, dst, env=env), clear)
            rows.append(("reference fylktrans vector", t, t / ours))
            theirs = geometries(dst)
            largest = largest_difference(ours_wkb, theirs)
            print("reference %s: %s (%d features)" % (
                reference, "every vertex identical" if largest == 0 else
                "largest difference %.2g m%s" % (largest, "" if largest <= args.within
                                                 else ", BEYOND %g m" % args.within),
                len(theirs)))
            if largest > args.within:
                sys.exit(1)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    frame = geopandas.read_file(src)
    lib = fylk.Library(args.basis)
    ours_frame = best(args.repeat, lambda: fylk.transform_geodataframe(frame, "EPSG:25832",
                                                                       library=lib))
    one_frame = best(args.repeat, lambda: fylk.transform_geodataframe(frame, "EPSG:25832",
                                                                      library=lib, workers=1))
    to_crs = best(args.repeat, lambda: frame.to_crs("EPSG:25832"))
    rows.append(("transform_geodataframe, %d workers" % cores, ours_frame, None))
    rows.append(("transform_geodataframe, 1 worker", one_frame, None))
    rows.append(("GeoDataFrame.to_crs", to_crs, to_crs / ours_frame))

    print("%-40s %9s %14s" % ("", "seconds", "ratio to ours"))
    for name, seconds, ratio in rows:
        print("%-40s %9.2f %14s" % (name, seconds, "" if ratio is None else "%.2f" % ratio))
    print("targets: ogr2ogr / vector >= 3; to_crs / transform_geodataframe >= 2")


if __name__ == "__main__":
    main()

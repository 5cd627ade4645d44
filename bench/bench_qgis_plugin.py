"""The QGIS plugin's vector conversion against `fylktrans vector` on the
same GeoPackage of about 100 000 vertices, MRB 1948 axis 1 -> EUREF89 UTM
zone 32 (Tavi code 22), both bases:

  lines    1 000 LineString Z features of 100 vertices each
  points   100 000 Point Z features

For each: the wall time of `fylktrans vector` (a process, as users run it)
and of processing.run("fylk:transformvector") in one QGIS instance started
beforehand (reading the layer, the conversion on every core, writing the
GeoPackage; QGIS's own start, about 2 s for qgis_process, is not counted),
the median of --runs runs, and their ratio; every output is checked to
hold the same vertices as fylktrans's.  usage (from the top of the tree,
after the build):

  PYTHONPATH=python FYLK_LIBRARY_DIR=build /usr/bin/python3 bench/bench_qgis_plugin.py \\
      [--fylktrans build/fylktrans] [--plugins build/qgis-plugin] [--runs 5] [--vertices 100000]
"""

import argparse
import atexit
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")
# A scratch profile and runtime folder: QGIS writes its settings there, not
# in the home folder; both are removed at exit.
_SCRATCH = tempfile.mkdtemp(prefix="fylk-bench-profile-")
atexit.register(shutil.rmtree, _SCRATCH, True)
os.environ["QGIS_CUSTOM_CONFIG_PATH"] = _SCRATCH
os.environ.setdefault("XDG_RUNTIME_DIR", _SCRATCH)

from osgeo import ogr, osr  # noqa: E402

ogr.UseExceptions()


def make(path, kind, vertices):
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(27391)
    ds = ogr.GetDriverByName("GPKG").CreateDataSource(path)
    geometry_type = ogr.wkbLineString25D if kind == "lines" else ogr.wkbPoint25D
    layer = ds.CreateLayer(kind, srs, geometry_type)
    layer.CreateField(ogr.FieldDefn("name", ogr.OFTString))
    per_feature = 100 if kind == "lines" else 1
    ds.StartTransaction()
    for k in range(vertices // per_feature):
        f = ogr.Feature(layer.GetLayerDefn())
        f.SetField("name", "%s %d" % (kind, k))
        g = ogr.Geometry(geometry_type)
        # Over 20 by 20 km around the county's first survey point.
        x0, y0 = -27879.711 + (k * 7919 % 20000), 40157.292 + (k * 104729 % 20000)
        for i in range(per_feature):
            g.AddPoint(x0 + i, y0 + i, 10.0 + i)
        f.SetGeometry(g)
        layer.CreateFeature(f)
    ds.CommitTransaction()
    ds = None


def vertices_of(path):
    ds = ogr.Open(path)
    return [bytes(f.GetGeometryRef().ExportToIsoWkb()) for f in ds.GetLayer(0)]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--fylktrans", default="build/fylktrans")
    parser.add_argument("--plugins", default="build/qgis-plugin")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--vertices", type=int, default=100000)
    args = parser.parse_args()

    sys.path.insert(0, "/usr/share/qgis/python/plugins")
    sys.path.insert(0, os.path.abspath(args.plugins))
    from qgis.core import QgsApplication, QgsProcessingFeedback
    app = QgsApplication([], False)
    app.initQgis()
    from processing.core.Processing import Processing
    Processing.initialize()
    import processing
    from fylk_qgis.plugin import FylkPlugin
    from fylk_qgis.systems import SYSTEMS
    plugin = FylkPlugin()
    plugin.initProcessing()
    target = 1 + next(i for i, s in enumerate(SYSTEMS) if s.tavi == 22)

    work = tempfile.mkdtemp(prefix="fylk-bench-qgis-")
    try:
        print("%-7s %-9s %12s %12s %7s" % ("layer", "basis", "fylktrans s", "plugin s", "ratio"))
        for kind in ("lines", "points"):
            src = os.path.join(work, kind + ".gpkg")
            make(src, kind, args.vertices)
            for basis, index in (("old", 0), ("renovated", 1)):
                theirs, ours = os.path.join(work, "ft.gpkg"), os.path.join(work, "qgis.gpkg")
                ft_times, qgis_times = [], []
                for _ in range(args.runs):
                    for path in (theirs, ours):
                        if os.path.exists(path):
                            os.remove(path)
                    start = time.perf_counter()
                    subprocess.run([args.fylktrans, "vector", "-q", "--basis", basis, "--to", "22",
                                    src, theirs], check=True)
                    ft_times.append(time.perf_counter() - start)
                    start = time.perf_counter()
                    processing.run("fylk:transformvector", {
                        "INPUT": src, "TARGET_SYSTEM": target, "BASIS": index, "OUTPUT": ours},
                        feedback=QgsProcessingFeedback())
                    qgis_times.append(time.perf_counter() - start)
                if vertices_of(ours) != vertices_of(theirs):
                    raise SystemExit("%s, %s: the plugin's vertices differ from fylktrans's"
                                     % (kind, basis))
                ft, qg = statistics.median(ft_times), statistics.median(qgis_times)
                print("%-7s %-9s %12.3f %12.3f %7.2f" % (kind, basis, ft, qg, qg / ft))
        print("(%d vertices a layer, median of %d runs, %d cores)"
              % (args.vertices, args.runs, os.cpu_count()))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()

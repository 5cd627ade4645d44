"""The QGIS recipe of docs/grids.md, run in QGIS itself (python3-qgis,
headless): processing's native:reprojectlayer with the printed pipeline as
OPERATION takes a GeoPackage in EPSG:27391 (MRB 1948 axis 1) to EPSG:25832
with the library's results; a point outside the grid is written without a
position; and a grid QGIS cannot find makes it fall back, without a word, to
another operation (PROJ's Helmert), which the documented check shows.

Arguments: the build folder, then unittest's own."""

import os
import subprocess
import sys
import tempfile
import unittest

BUILD_DIR = os.path.abspath(sys.argv.pop(1))
FYLKTRANS = os.path.join(BUILD_DIR, "fylktrans")
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "python"))
os.environ.setdefault("FYLK_LIBRARY_DIR", BUILD_DIR)
os.environ["QT_QPA_PLATFORM"] = "offscreen"
sys.path.append("/usr/share/qgis/python/plugins")

import fylk  # noqa: E402
from qgis.core import (QgsApplication, QgsCoordinateReferenceSystem,  # noqa: E402
                       QgsCoordinateTransform, QgsCoordinateTransformContext, QgsPointXY,
                       QgsVectorLayer)

APP = QgsApplication([], False)
APP.initQgis()
from processing.core.Processing import Processing  # noqa: E402

Processing.initialize()
import processing  # noqa: E402


def run(*args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout.strip()


class QgisRecipe(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="fylk-qgis-")
        cls.grid = os.path.join(cls.dir, "county.gsb")
        run(FYLKTRANS, "export-grid", "--spacing", "0.005", "--refine", "0", "-q", cls.grid)
        cls.pipeline = run(FYLKTRANS, "proj-pipeline", "--from", "1", "--to", "22", "--grid",
                           cls.grid, "-q")
        # County points on axis 1 by the library, and one far outside.
        lib = fylk.Library("old")
        cls.axis1 = [(n, e) for n in range(-60000, 200001, 20000)
                     for e in range(-80000, 60001, 20000)]
        cls.axis1 = [p for p in cls.axis1 if lib.transform(1, 22, p, errors="keep").ok]
        cls.utm32 = [lib.transform(1, 22, p) for p in cls.axis1]
        csv = os.path.join(cls.dir, "points.csv")
        with open(csv, "w") as f:
            f.write("id,x,y\n")
            for k, (n, e) in enumerate(cls.axis1):
                f.write("%d,%.6f,%.6f\n" % (k, e, n))
            f.write("%d,300000,300000\n" % len(cls.axis1))
        cls.layer = os.path.join(cls.dir, "axis1.gpkg")
        run("ogr2ogr", "-f", "GPKG", cls.layer, csv, "-oo", "X_POSSIBLE_NAMES=x", "-oo",
            "Y_POSSIBLE_NAMES=y", "-a_srs", "EPSG:27391", "-nln", "points")

    def reproject(self, operation, name):
        out = os.path.join(self.dir, name)
        processing.run("native:reprojectlayer", {
            "INPUT": self.layer, "TARGET_CRS": QgsCoordinateReferenceSystem("EPSG:25832"),
            "OPERATION": operation, "OUTPUT": out})
        layer = QgsVectorLayer(out, "out", "ogr")
        points = {}
        for f in layer.getFeatures():
            g = f.geometry()
            points[int(f["id"])] = None if g.isEmpty() else g.asPoint()
        return layer.crs().authid(), points

    def test_reprojectlayer_with_the_pipeline_gives_the_library(self):
        self.assertGreater(len(self.axis1), 40)
        crs, points = self.reproject(self.pipeline, "utm32.gpkg")
        self.assertEqual(crs, "EPSG:25832")
        # QGIS hands the pipeline easting first: the GIS order it prints.
        errors = sorted(((points[k].x() - r.e) ** 2 + (points[k].y() - r.n) ** 2) ** 0.5 * 1000
                        for k, r in enumerate(self.utm32))
        # The 0.005-degree test grid: median 0.055 mm, 95 % 7.6 mm.
        self.assertLess(errors[len(errors) // 2], 0.2)
        self.assertLess(errors[-1], 400)
        self.assertIsNone(points[len(self.axis1)], "a point outside the grid has no position")

    def test_a_missing_grid_falls_back_silently_and_the_check_shows_it(self):
        missing = self.pipeline.replace(self.grid, os.path.join(self.dir, "missing.gsb"))
        crs, points = self.reproject(missing, "fallback.gpkg")
        self.assertEqual(crs, "EPSG:25832")
        off = [((points[k].x() - r.e) ** 2 + (points[k].y() - r.n) ** 2) ** 0.5
               for k, r in enumerate(self.utm32)]
        self.assertGreater(min(off), 0.1, "the fallback lies decimetres to metres off")
        self.assertIsNotNone(points[len(self.axis1)], "the fallback converts anything")
        # The documented check: the operation QGIS uses names the grid.
        src, dst = (QgsCoordinateReferenceSystem(c) for c in ("EPSG:27391", "EPSG:25832"))
        for operation, in_use in ((self.pipeline, True), (missing, False)):
            context = QgsCoordinateTransformContext()
            context.addCoordinateOperation(src, dst, operation)
            t = QgsCoordinateTransform(src, dst, context)
            t.transform(QgsPointXY(self.axis1[0][1], self.axis1[0][0]))
            used = t.instantiatedCoordinateOperationDetails().proj
            self.assertEqual("hgridshift" in used, in_use, used)


if __name__ == "__main__":
    unittest.main()

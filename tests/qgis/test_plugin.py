"""The QGIS plugin fylk_qgis in real QGIS, headless, in one QGIS instance:
a table of layers through processing.run("fylk:transformvector"), each
compared vertex for vertex (bit for bit: the ISO WKB of every geometry),
attribute for attribute and feature id for feature id with `fylktrans
vector` on the same layer, both read back with GDAL's own reader
(osgeo.ogr); the on-failure modes and the refusals, which leave no output;
cancellation through the feedback; the table algorithm against the module's
per-point form; the county's layers against export-layers.

Environment: FYLKTRANS (the converter), FYLK_QGIS_PLUGINS (the folder
holding the staged plugin), PYTHONPATH with the module fylk and
FYLK_LIBRARY_DIR with the libraries, FYLK_SOURCE_DIR.
"""

import atexit
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")
# A scratch profile and runtime folder: QGIS writes its settings there, not
# in the home folder; both are removed at exit.
_SCRATCH = tempfile.mkdtemp(prefix="fylk-qgis-profile-")
atexit.register(shutil.rmtree, _SCRATCH, True)
os.environ["QGIS_CUSTOM_CONFIG_PATH"] = _SCRATCH
os.environ.setdefault("XDG_RUNTIME_DIR", _SCRATCH)

from osgeo import ogr, osr  # noqa: E402

sys.path.insert(0, "/usr/share/qgis/python/plugins")  # QGIS's processing
sys.path.insert(0, os.environ["FYLK_QGIS_PLUGINS"])

from qgis.core import (QgsApplication, QgsProcessingException,  # noqa: E402
                       QgsProcessingFeedback, QgsProject)

ogr.UseExceptions()
FYLKTRANS = os.environ["FYLKTRANS"]
os.environ["FYLK_FYLKTRANS"] = FYLKTRANS  # the plugin's setting of the converter
SOURCE_DIR = os.environ["FYLK_SOURCE_DIR"]

APP = QgsApplication([], False)
APP.initQgis()
from processing.core.Processing import Processing  # noqa: E402

Processing.initialize()
import processing  # noqa: E402

import fylk  # noqa: E402
from fylk_qgis import locate, systems  # noqa: E402
from fylk_qgis.plugin import FylkPlugin  # noqa: E402

PLUGIN = FylkPlugin()
PLUGIN.initProcessing()

# Survey points of the county on MRB 1948 axis 1, as GIS x (easting), y (northing).
A, B, C, D, E, F = [(-17879.711, 50157.292), (2543.370, 66823.710), (-26409.945, 83619.478),
                    (-6132.622, 94672.466), (-18765.541, 108079.231), (13987.750, 116969.672)]
OUTSIDE = (-120000.0, 50000.0)  # west of the county, at sea


def option(code=None, greenwich=False, type_=None):
    """The enumeration value of a system in a list whose first option is
    'the layer' / 'the target CRS'."""
    for index, s in enumerate(systems.SYSTEMS):
        if (s.tavi == code and s.greenwich == greenwich and code is not None) or \
                (code is None and s.type == type_):
            return index + 1
    raise KeyError(code)


def xy(points, z=None, m=None):
    out = []
    for k, (x, y) in enumerate(points):
        c = "%r %r" % (x, y)
        if z is not None:
            c += " %r" % (z + k)
        if m is not None:
            c += " %r" % (m + 10 * k)
        out.append(c)
    return ", ".join(out)


def ring(points, z=None, m=None):
    """A closed ring (in Z too: QGIS closes a ring whose last vertex differs
    from its first in Z by adding a vertex)."""
    ring = xy(points, z, m)
    return "(" + ring + ", " + ring.split(", ")[0] + ")"


HOLE = [(-15000.0, 60000.0), (-12000.0, 60000.0), (-13000.0, 63000.0)]


def to_system(points, code):
    """Points of axis 1 as x, y in the system of Tavi code `code`."""
    lib = fylk.Library("old")
    out = []
    for x, y in points:
        r = lib.transform(1, code, (y, x))
        out.append((r.e, r.n))
    return out


def make_layer(path, name, srs, geometry_type, wkts):
    driver = ogr.GetDriverByName("GPKG")
    ds = driver.CreateDataSource(path)
    layer = ds.CreateLayer(name, srs, geometry_type)
    layer.CreateField(ogr.FieldDefn("label", ogr.OFTString))
    layer.CreateField(ogr.FieldDefn("count", ogr.OFTInteger))
    for k, wkt in enumerate(wkts):
        feature = ogr.Feature(layer.GetLayerDefn())
        feature.SetField("label", "ståk %d" % k)
        feature.SetField("count", 7 * k - 3)
        if wkt is not None:
            feature.SetGeometry(ogr.CreateGeometryFromWkt(wkt))
        layer.CreateFeature(feature)
    ds = None
    return "%s|layername=%s" % (path, name)


def epsg(code):
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(code)
    return srs


def read(path, layer_name=None):
    """(geometry type, SRS, {fid: (ISO WKB or None, attributes)}) of a layer."""
    ds = ogr.Open(path)
    layer = ds.GetLayerByName(layer_name) if layer_name else ds.GetLayer(0)
    features = {}
    for f in layer:
        g = f.GetGeometryRef()
        features[f.GetFID()] = (None if g is None else bytes(g.ExportToIsoWkb()), f.items())
    srs = layer.GetSpatialRef()
    return layer.GetGeomType(), None if srs is None else srs.Clone(), features


def fylktrans(*args):
    return subprocess.run([FYLKTRANS, *args], capture_output=True, text=True, timeout=120)


class Feedback(QgsProcessingFeedback):
    """Records the log; cancels at the first progress report above 0 when
    asked to."""

    def __init__(self, cancel=False):
        super().__init__()
        self.errors, self.infos, self.cancel = [], [], cancel
        self.progressChanged.connect(self._progress)

    def _progress(self, value):
        if self.cancel and value > 0:
            self.cancel = False
            self.cancel_at = value
            super().cancel()

    def reportError(self, error, fatalError=False):
        self.errors.append(error)

    def pushInfo(self, info):
        self.infos.append(info)


class PluginTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="fylk-qgis-test-")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def run_plugin(self, inp, out, feedback=None, **parameters):
        parameters.update({"INPUT": inp, "OUTPUT": out})
        return processing.run("fylk:transformvector", parameters,
                              feedback=feedback or Feedback())

    def assert_same_as_fylktrans(self, name, uri, fylktrans_args, **parameters):
        """The plugin's output and fylktrans vector's, on the same layer,
        read back by GDAL: the same features by id, every geometry's WKB
        the same bytes, the same attributes and the same SRS."""
        src = uri.split("|")[0]
        theirs, ours = self.path(name + "-fylktrans.gpkg"), self.path(name + "-qgis.gpkg")
        done = fylktrans("vector", "--quiet", *fylktrans_args, src, theirs)
        self.assertIn(done.returncode, (0, 1), done.stderr)
        feedback = Feedback()
        result = self.run_plugin(uri, ours, feedback, **parameters)
        their_type, their_srs, their_features = read(theirs)
        our_type, our_srs, our_features = read(ours)
        self.assertEqual(sorted(our_features), sorted(their_features), name)
        for fid, (wkb, attributes) in their_features.items():
            self.assertEqual(our_features[fid][1], attributes, "%s: feature %d" % (name, fid))
            if wkb is None and our_features[fid][0] is not None:
                # QGIS's writer gives a feature without geometry an empty one
                # of the layer's type.
                self.assertTrue(ogr.CreateGeometryFromWkb(our_features[fid][0]).IsEmpty())
                continue
            self.assertEqual(our_features[fid][0], wkb, "%s: feature %d: %s, fylktrans %s" % (
                name, fid, our_features[fid][0] and ogr.CreateGeometryFromWkb(
                    our_features[fid][0]).ExportToIsoWkt(),
                wkb and ogr.CreateGeometryFromWkb(wkb).ExportToIsoWkt()))
        self.assertTrue(our_srs.IsSame(their_srs), "%s: %s, fylktrans %s"
                        % (name, our_srs.ExportToWkt(), their_srs.ExportToWkt()))
        return result, feedback, our_type, their_type

    def test_layers_as_fylktrans_converts_them(self):
        z = [ring([A, (10000.0, 52000.0), B, C], 10.0), ring(HOLE, 20.0)]
        polygon_z = "POLYGON Z (%s)" % ", ".join(z)
        geographic = to_system([A, B, C, D], 84)
        ed50 = to_system([A, B, C, D], 32)
        local = to_system([A, B, D], 53)
        cases = [
            # name, srs, geometry type, geometries, fylktrans options, plugin parameters
            ("points", epsg(27391), ogr.wkbPoint25D,
             ["POINT Z (%s)" % xy([p], 5.0) for p in (A, B, C)] + [None, "POINT Z EMPTY"],
             ["--to", "22"], {"TARGET_SYSTEM": option(22)}),
            ("points_renovated", epsg(27391), ogr.wkbPoint,
             ["POINT (%s)" % xy([p]) for p in (A, B, C)],
             ["--basis", "renovated", "--to", "22"], {"TARGET_SYSTEM": option(22), "BASIS": 1}),
            ("lines_z_to_geographic", epsg(27391), ogr.wkbLineString25D,
             ["LINESTRING Z (%s)" % xy([A, B, C], 100.0), "LINESTRING Z (%s)" % xy([D, E], 3.5)],
             ["--to", "84"], {"TARGET_SYSTEM": option(84)}),
            ("lines_z_renovated_by_crs", epsg(27391), ogr.wkbLineString25D,
             ["LINESTRING Z (%s)" % xy([A, B, C], 100.0)],
             ["--basis", "renovated", "--to", "EPSG:4258"],
             {"TARGET_CRS": "EPSG:4258", "BASIS": 1}),
            ("from_geographic", epsg(4258), ogr.wkbLineString,
             ["LINESTRING (%s)" % xy(geographic)], ["--to", "1"], {"TARGET_SYSTEM": option(1)}),
            ("polygons_with_holes", epsg(27391), ogr.wkbPolygon25D, [polygon_z],
             ["--to", "32"], {"TARGET_SYSTEM": option(32)}),
            ("ed50_utm_to_axis", epsg(23032), ogr.wkbMultiLineString,
             ["MULTILINESTRING ((%s), (%s))" % (xy(ed50[:2]), xy(ed50[2:]))],
             ["--to", "1"], {"TARGET_SYSTEM": option(1)}),
            ("multi_zm", epsg(27391), ogr.wkbMultiPolygonZM,
             ["MULTIPOLYGON ZM ((%s), (%s))" % (ring([A, B, C], 1.0, 5.0),
                                                 ring([D, E, F], 2.0, 6.0)),
              "MULTIPOLYGON ZM EMPTY"],
             ["--to", "23"], {"TARGET_SYSTEM": option(23)}),
            ("multipoint_m", epsg(27391), ogr.wkbMultiPointM,
             ["MULTIPOINT M (%s)" % xy([A, B], m=7.0)], ["--to", "84"],
             {"TARGET_SYSTEM": option(84)}),
            ("to_local_plane", epsg(27391), ogr.wkbPoint,
             ["POINT (%s)" % xy([p]) for p in (A, B, D)], ["--to", "53"],
             {"TARGET_SYSTEM": option(53)}),
            ("from_local_plane_named", None, ogr.wkbLineString,
             ["LINESTRING (%s)" % xy(local)], ["--from", "54", "--to", "1"],
             {"SOURCE_SYSTEM": option(54), "TARGET_SYSTEM": option(1)}),
            ("to_geocentric_2d", epsg(27391), ogr.wkbPoint, ["POINT (%s)" % xy([A])],
             ["--to-type", "8"], {"TARGET_SYSTEM": option(type_=8)}),
            ("mixed", epsg(27391), ogr.wkbUnknown,
             ["POINT (%s)" % xy([A]), "LINESTRING (%s)" % xy([B, C]),
              "POLYGON (%s)" % ring([A, B, C]), "MULTIPOINT (%s)" % xy([D, E]),
              "GEOMETRYCOLLECTION (POINT (%s), LINESTRING (%s))" % (xy([F]), xy([A, D]))],
             ["--to", "22"], {"TARGET_SYSTEM": option(22)}),
            ("self_intersecting", epsg(27391), ogr.wkbPolygon,  # converted all the same
             ["POLYGON (%s)" % ring([A, B, (2543.370, 50157.292), (-17879.711, 66823.710)])],
             ["--to", "22"], {"TARGET_SYSTEM": option(22)}),
            ("curves", epsg(27391), ogr.wkbCurvePolygon,
             ["CURVEPOLYGON (CIRCULARSTRING (%s), (%s))"
              % (xy([A, (-17000.0, 51000.0), (-16000.0, 50157.292), (-17000.0, 49000.0), A]),
                 xy([(-17500.0, 50000.0), (-17300.0, 50000.0), (-17400.0, 50200.0),
                     (-17500.0, 50000.0)]))],
             ["--to", "22"], {"TARGET_SYSTEM": option(22)}),
        ]
        for name, srs, kind, wkts, args, parameters in cases:
            with self.subTest(name):
                uri = make_layer(self.path(name + ".gpkg"), name, srs, kind, wkts)
                _, _, our_type, _ = self.assert_same_as_fylktrans(name, uri, args, **parameters)
                if name == "mixed":  # not typed as its first feature's Point
                    self.assertEqual(ogr.GT_Flatten(our_type), ogr.wkbUnknown)

        # The local plane system comes back as a source from the layer's CRS.
        self.assert_same_as_fylktrans("from_local_plane_crs", self.path("to_local_plane-qgis.gpkg"),
                                      ["--to", "1"], TARGET_SYSTEM=option(1))

    def test_on_failure(self):
        uri = make_layer(self.path("far.gpkg"), "far", epsg(27391), ogr.wkbLineString25D,
                         ["LINESTRING Z (%s)" % xy([A, B], 1.0),
                          "LINESTRING Z (%s)" % xy([C, OUTSIDE], 2.0),
                          "LINESTRING Z (%s)" % xy([D, E], 3.0)])
        words = fylk.code_meaning(19)
        for mode, index in (("skip", 0), ("null", 2)):
            with self.subTest(mode):
                _, feedback, _, _ = self.assert_same_as_fylktrans(
                    "far-" + mode, uri, ["--to", "22", "--on-failure", mode],
                    TARGET_SYSTEM=option(22), ON_FAILURE=index)
                self.assertEqual(len(feedback.errors), 1, feedback.errors)
                self.assertIn("feature 2", feedback.errors[0])
                self.assertIn("19: " + words, feedback.errors[0])
        with self.subTest("stop"):
            out = self.path("far-stop.gpkg")
            with self.assertRaises(QgsProcessingException):
                self.run_plugin(uri, out, TARGET_SYSTEM=option(22), ON_FAILURE=1)
            self.assertFalse(os.path.exists(out), "stop left an output")
            done = fylktrans("vector", "--to", "22", "--on-failure", "stop", self.path("far.gpkg"),
                             self.path("far-stop-fylktrans.gpkg"))
            self.assertEqual(done.returncode, 1)
            self.assertFalse(os.path.exists(self.path("far-stop-fylktrans.gpkg")))

    def test_refusals_leave_no_output(self):
        foreign = make_layer(self.path("wgs84.gpkg"), "wgs84", epsg(4326), ogr.wkbPoint,
                             ["POINT (6 58)"])
        none = make_layer(self.path("nocrs.gpkg"), "nocrs", None, ogr.wkbPoint,
                          ["POINT (%s)" % xy([A])])
        cases = [("foreign CRS", foreign, {"TARGET_SYSTEM": option(22)}, "WGS 84"),
                 ("no CRS", none, {"TARGET_SYSTEM": option(22)}, "choose the source system"),
                 ("foreign target", none, {"SOURCE_SYSTEM": option(1), "TARGET_CRS": "EPSG:3857"},
                  "EPSG:3857"),
                 ("no target", none, {"SOURCE_SYSTEM": option(1)}, "no target")]
        for name, uri, parameters, words in cases:
            with self.subTest(name):
                out = self.path("refused.gpkg")
                with self.assertRaises(QgsProcessingException) as caught:
                    self.run_plugin(uri, out, **parameters)
                self.assertIn(words, str(caught.exception))
                self.assertFalse(os.path.exists(out))

    def test_mixed_types_with_z_are_refused(self):
        # QGIS's writer would drop their Z: refused before any output is made.
        uri = make_layer(self.path("mixed_z.gpkg"), "mixed_z", epsg(27391), ogr.wkbUnknown,
                         ["POINT Z (%s)" % xy([A], 4.0), "LINESTRING Z (%s)" % xy([B, C], 5.0)])
        out = self.path("mixed_z-qgis.gpkg")
        with self.assertRaises(QgsProcessingException) as caught:
            self.run_plugin(uri, out, TARGET_SYSTEM=option(22))
        self.assertIn("LineStringZ, PointZ", str(caught.exception))
        self.assertFalse(os.path.exists(out))

    def test_cancellation_leaves_no_output(self):
        points = ["POINT (%r %r)" % (A[0] + k * 0.01, A[1]) for k in range(20000)]
        uri = make_layer(self.path("many.gpkg"), "many", epsg(27391), ogr.wkbPoint, points)
        out = self.path("many-cancelled.gpkg")
        feedback = Feedback(cancel=True)
        try:
            self.run_plugin(uri, out, feedback, TARGET_SYSTEM=option(22))
        except QgsProcessingException:
            pass
        self.assertTrue(feedback.isCanceled())
        self.assertFalse(os.path.exists(out), "a cancelled run left an output")

    def test_greenwich_layers_of_the_county(self):
        # fylk:countylayers writes what export-layers writes; its common points
        # (EPSG:4273, longitudes from Greenwich) convert as fylktrans converts them.
        out = self.path("county.gpkg")
        result = processing.runAndLoadResults("fylk:countylayers", {"OUTPUT": out},
                                              feedback=Feedback())
        names = [uri.split("=")[-1] for uri in result["LAYERS"]]
        self.assertEqual(names, ["county_area", "common_points_fylkold",
                                 "common_points_fylkren", "quality_fylkren"])
        # ... and added to the project, with their features.
        project = QgsProject.instance()
        self.assertEqual([project.mapLayersByName(n)[0].featureCount() for n in names],
                         [2, 798, 871, 6732])
        theirs = self.path("county-fylktrans.gpkg")
        self.assertEqual(fylktrans("export-layers", "-q", theirs).returncode, 0)
        for name in names:
            self.assertEqual(read(out, name)[2], read(theirs, name)[2], name)
        self.assert_same_as_fylktrans(
            "greenwich", out + "|layername=common_points_fylkold",
            ["--layer", "common_points_fylkold", "--to", "22"], TARGET_SYSTEM=option(22))
        points = make_layer(self.path("axis1.gpkg"), "axis1", epsg(27391), ogr.wkbPoint,
                            ["POINT (%s)" % xy([p]) for p in (A, B, C)])
        self.assert_same_as_fylktrans(
            "to_greenwich", points,
            ["--to", "EPSG:4273"], TARGET_SYSTEM=option(9, greenwich=True))

    def test_grid_error_layer_with_a_grid(self):
        grid = self.path("old.gsb")
        done = fylktrans("export-grid", "--spacing", "0.01", "--refine", "0", "-q", grid)
        self.assertEqual(done.returncode, 0, done.stderr)
        out = self.path("county-grid.gpkg")
        result = processing.run("fylk:countylayers", {"OLD_GRID": grid, "OUTPUT": out},
                                feedback=Feedback())
        self.assertEqual([uri.split("=")[-1] for uri in result["LAYERS"]][-1],
                         "grid_error_fylkold")
        self.assertGreater(len(read(out, "grid_error_fylkold")[2]), 0)

    def test_extra_points_and_height_model(self):
        uri = make_layer(self.path("setup.gpkg"), "setup", epsg(27391), ogr.wkbPoint25D,
                         ["POINT Z (%s)" % xy([p], 100.0) for p in (A, B, C, D)])
        extra = os.path.join(SOURCE_DIR, "examples", "extra_points_ne.txt")
        grid = os.path.join(SOURCE_DIR, "data", "LUVREF96.BIN")
        for name, args, parameters in [
                ("extra_replace", ["--extra-points", extra, "--extra-mode", "replace", "--to", "22"],
                 {"EXTRA_POINTS": extra, "EXTRA_MODE": 1, "TARGET_SYSTEM": option(22)}),
                ("height_model", ["--height-model", grid, "--to-type", "8"],
                 {"HEIGHT_MODEL": grid, "TARGET_SYSTEM": option(type_=8)})]:
            with self.subTest(name):
                self.assert_same_as_fylktrans(name, uri, args, **parameters)

    def test_table_of_points(self):
        csv = os.path.join(SOURCE_DIR, "examples", "points-axis1.csv")
        far = self.path("far.csv")
        with open(csv) as src, open(far, "w") as dst:
            dst.write(src.read().rstrip("\n") + "\nRv900,900000,0,1\nRv901,,0,1\n")
        lib = fylk.Library("renovated")
        for mode, index in (("skip", 0), ("null", 2)):
            with self.subTest(mode):
                out = self.path("table-%s.gpkg" % mode)
                feedback = Feedback()
                processing.run("fylk:transformtable", {
                    "INPUT": far, "NORTH": "n", "EAST": "e", "HEIGHT": "h",
                    "SOURCE_SYSTEM": option(1) - 1, "TARGET_SYSTEM": option(22) - 1,
                    "BASIS": 1, "ON_FAILURE": index, "OUTPUT": out}, feedback=feedback)
                ds = ogr.Open(out)
                rows = [f.items() for f in ds.GetLayer(0)]
                self.assertEqual(len(rows), 14 if mode == "skip" else 16)
                for row in rows[:14]:
                    r = lib.transform(1, 22, (float(row["n"]), float(row["e"]), float(row["h"])))
                    self.assertEqual((row["n_out"], row["e_out"], row["h_out"], row["code"]),
                                     (r.n, r.e, r.h, r.code), row["name"])
                self.assertEqual(len(feedback.errors), 2)
                self.assertIn("19: " + fylk.code_meaning(19), feedback.errors[0])
                self.assertIn("60: " + fylk.code_meaning(60), feedback.errors[1])
                if mode == "null":
                    self.assertEqual([(r["n_out"], r["code"]) for r in rows[14:]],
                                     [(None, 19), (None, 60)])
        out = self.path("table-stop.gpkg")
        with self.assertRaises(QgsProcessingException):
            processing.run("fylk:transformtable", {
                "INPUT": far, "NORTH": "n", "EAST": "e", "SOURCE_SYSTEM": option(1) - 1,
                "TARGET_SYSTEM": option(22) - 1, "ON_FAILURE": 1, "OUTPUT": out},
                feedback=Feedback())
        self.assertFalse(os.path.exists(out))

    def test_labels_name_the_module_systems(self):
        # The labels repeat the EPSG codes of fylk's table; the index of an
        # option maps to its own system.
        for s in systems.SYSTEMS:
            code = 4273 if s.greenwich else fylk.epsg_of_type(s.type, s.zone)
            if code is None:
                self.assertIn("no EPSG code", s.label)
            else:
                self.assertIn("EPSG:%d)" % code, s.label)
            if s.tavi is not None and not s.greenwich:
                self.assertIn("(Tavi code %d, " % s.tavi, s.label)
                self.assertEqual(fylk.TAVI_CODES[s.tavi][1], s.kind)

    def test_a_module_not_found_says_where_it_looked(self):
        os.environ[locate.PYTHON_DIR_SETTING] = self.path("nowhere")
        try:
            with self.assertRaises(locate.NotFound) as caught:
                locate.import_fylk()
        finally:
            del os.environ[locate.PYTHON_DIR_SETTING]
        self.assertIn(self.path("nowhere"), str(caught.exception))
        self.assertIn(locate.PYTHON_DIR_SETTING, str(caught.exception))


if __name__ == "__main__":
    unittest.main()

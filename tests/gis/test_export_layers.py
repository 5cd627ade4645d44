"""fylktrans export-layers, read back with GDAL's own reader (osgeo.ogr).

The layers, their fields, counts and CRS; the county polygon, the common
points and the quality classes compared with what the deliverables
themselves say (finomr2, fylkold's listing, fylkren's conversions); and
the file written whole or not at all."""

import math
import os
import resource
import signal
import subprocess
import sys
import tempfile
import unittest

import pyproj
from osgeo import ogr

import fylk

FYLKTRANS = os.environ["FYLKTRANS"]
OSLO = 38602.5 / 3600  # the Oslo meridian east of Greenwich, degrees
CELL_LAT, CELL_LON = 0.02, 0.04

POINT_FIELDS = [("row", ogr.OFTInteger), ("name", ogr.OFTString), ("mrb_lat", ogr.OFTReal),
                ("mrb_lon", ogr.OFTReal), ("euref89_lat", ogr.OFTReal),
                ("euref89_lon", ogr.OFTReal), ("dlat", ogr.OFTReal), ("dlon", ogr.OFTReal),
                ("shift_north_m", ogr.OFTReal), ("shift_east_m", ogr.OFTReal)]
LAYERS = {
    # name: (geometry type, fields, feature count or None when checked elsewhere)
    "county_area": (ogr.wkbPolygon, [("basis", ogr.OFTString)], 2),
    "common_points_fylkold": (ogr.wkbPoint, POINT_FIELDS, 798),
    "common_points_fylkren": (ogr.wkbPoint, POINT_FIELDS, 871),
    "quality_fylkren": (ogr.wkbPolygon, [("lat", ogr.OFTReal), ("lon", ogr.OFTReal),
                                         ("code", ogr.OFTInteger),
                                         ("quality_class", ogr.OFTInteger)], None),
}


def run(*args, file_size_limit=None):
    def limit():
        # Writes beyond the limit fail (EFBIG) instead of ending the process.
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (file_size_limit, file_size_limit))
    return subprocess.run([FYLKTRANS, *args], capture_output=True, text=True, timeout=60,
                          preexec_fn=limit if file_size_limit else None)


def features(layer):
    layer.ResetReading()
    return list(layer)


class ExportLayers(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.path = os.path.join(cls.folder.name, "county.gpkg")
        done = run("export-layers", cls.path)
        assert done.returncode == 0, done.stderr
        cls.stderr = done.stderr
        cls.dataset = ogr.Open(cls.path)
        cls.old, cls.ren = fylk.Library("old"), fylk.Library("renovated")

    @classmethod
    def tearDownClass(cls):
        cls.dataset = None
        cls.folder.cleanup()

    def layer(self, name):
        return self.dataset.GetLayerByName(name)

    def test_layers_fields_counts_and_crs(self):
        self.assertEqual(sorted(self.dataset.GetLayer(k).GetName()
                                for k in range(self.dataset.GetLayerCount())), sorted(LAYERS))
        self.assertEqual(os.listdir(self.folder.name), ["county.gpkg"])  # nothing left over
        for name, (geometry, fields, count) in LAYERS.items():
            with self.subTest(name):
                layer = self.layer(name)
                self.assertEqual(layer.GetGeomType(), geometry)
                definition = layer.GetLayerDefn()
                self.assertEqual([(definition.GetFieldDefn(k).GetName(),
                                   definition.GetFieldDefn(k).GetType())
                                  for k in range(definition.GetFieldCount())], fields)
                if count is not None:
                    self.assertEqual(layer.GetFeatureCount(), count)
                srs = layer.GetSpatialRef()
                self.assertEqual((srs.GetAuthorityName(None), srs.GetAuthorityCode(None)),
                                 ("EPSG", "4273"))
                self.assertIn("%s %d" % (name, layer.GetFeatureCount()), self.stderr)

    def test_county_area_is_each_deliverables_polygon(self):
        got = {f["basis"]: f.GetGeometryRef().GetGeometryRef(0).GetPoints()
               for f in features(self.layer("county_area"))}
        for basis, lib in (("fylkold", self.old), ("fylkren", self.ren)):
            self.assertEqual(got[basis], [(lon, lat) for lat, lon in lib.county_polygon()])

    def test_fylkold_points_are_its_listing(self):
        with tempfile.TemporaryDirectory() as folder:
            listing = os.path.join(folder, "points.txt")
            self.old.write_common_points(listing)
            with open(listing) as f:
                rows = [(line[:8].strip(), float(line[8:26]), float(line[26:44]))
                        for line in f.read().splitlines()[2:]]
        utm32 = pyproj.Transformer.from_crs(4258, 25832, always_xy=True)
        points = features(self.layer("common_points_fylkold"))
        self.assertEqual([(f["row"], f["name"]) for f in points],
                         [(k + 1, name) for k, (name, _, _) in enumerate(rows)])
        for f, (_, north, east) in zip(points, rows):
            e, n = utm32.transform(f["euref89_lon"], f["euref89_lat"])
            self.assertLess(max(abs(n - north), abs(e - east)), 0.001, f["name"])

    def test_fylkren_takes_each_points_own_shift(self):
        # A position on one of fylkren's common points gets that point's shift.
        for f in features(self.layer("common_points_fylkren")):
            self.assertIsNone(f["name"])
            r = self.ren.transform_types(5, 6, (f["mrb_lat"], f["mrb_lon"] - OSLO))
            self.assertEqual(r.code, -1, f["row"])
            self.assertAlmostEqual(r.n, f["euref89_lat"], delta=1e-8)
            self.assertAlmostEqual(r.e, f["euref89_lon"], delta=1e-8)

    def test_positions_and_shifts_agree(self):
        geod = pyproj.Geod(ellps="GRS80")
        for name in ("common_points_fylkold", "common_points_fylkren"):
            for f in features(self.layer(name)):
                point = f.GetGeometryRef()
                self.assertEqual((point.GetX(), point.GetY()), (f["mrb_lon"], f["mrb_lat"]))
                self.assertAlmostEqual(f["euref89_lat"], f["mrb_lat"] + f["dlat"], delta=1e-12)
                self.assertAlmostEqual(f["euref89_lon"], f["mrb_lon"] + f["dlon"], delta=1e-12)
                # North and east along the shift's direction; together its length.
                self.assertEqual(math.copysign(1, f["shift_north_m"]), math.copysign(1, f["dlat"]))
                self.assertEqual(math.copysign(1, f["shift_east_m"]), math.copysign(1, f["dlon"]))
                _, _, length = geod.inv(f["mrb_lon"], f["mrb_lat"], f["euref89_lon"],
                                        f["euref89_lat"])
                self.assertAlmostEqual(math.hypot(f["shift_north_m"], f["shift_east_m"]),
                                       length, delta=1e-3)

    def test_quality_cells_cover_the_county_with_the_library_classes(self):
        cells = {(round(f["lat"] / CELL_LAT - 0.5), round(f["lon"] / CELL_LON - 0.5)): f
                 for f in features(self.layer("quality_fylkren"))}
        # Every grid node inside the county area has its cell, and no other.
        south, north = 57.7, 60.0
        west, east = 4.1, 7.6
        inside = {(i, j)
                  for i in range(round(south / CELL_LAT), round(north / CELL_LAT))
                  for j in range(round(west / CELL_LON), round(east / CELL_LON))
                  if self.ren.inside_county((i + 0.5) * CELL_LAT, (j + 0.5) * CELL_LON)}
        self.assertEqual(set(cells), inside)
        for (i, j), f in cells.items():
            ring = f.GetGeometryRef().GetGeometryRef(0)
            xs, ys = [p[0] for p in ring.GetPoints()], [p[1] for p in ring.GetPoints()]
            self.assertAlmostEqual(min(ys), i * CELL_LAT, delta=1e-12)
            self.assertAlmostEqual(max(ys), (i + 1) * CELL_LAT, delta=1e-12)
            self.assertAlmostEqual(min(xs), j * CELL_LON, delta=1e-12)
            self.assertAlmostEqual(max(xs), (j + 1) * CELL_LON, delta=1e-12)
        # Classes at a spread of nodes, and every class of the design seen.
        classes = {f["quality_class"] for f in cells.values()}
        self.assertLessEqual(classes, set(range(-7, 0)) | set(range(-17, -10)) | {None})
        self.assertGreaterEqual(len(classes), 5)
        for f in list(cells.values())[::97]:
            r = self.ren.transform_types(5, 6, (f["lat"], f["lon"] - OSLO), errors="keep")
            self.assertEqual((f["code"], f["quality_class"]),
                             (r.code, r.code if r.code < 0 else None))

    def test_the_map_script_draws_them(self):
        script = os.path.join(os.environ["FYLK_SOURCE_DIR"], "generators", "county-map",
                              "county_map.py")
        with tempfile.TemporaryDirectory() as folder:
            png = os.path.join(folder, "map.png")
            done = subprocess.run([sys.executable, script, self.path, png], capture_output=True,
                                  text=True, timeout=120)
            self.assertEqual((done.returncode, done.stderr), (0, ""))
            with open(png, "rb") as f:
                self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")
            self.assertLess(os.path.getsize(png), 300 * 1024)

class GridErrorLayer(unittest.TestCase):
    """export-layers DST old=GRID: the grid's error through PROJ per tile.  A
    coarse grid (0.01 degree, no finer sub-grids) errs by a median 0.62 mm
    and is within 1 mm at 58 % of the county (apps/gridcheck,
    bench/proj_roads.py): the tiles must tell the same."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.grid = os.path.join(cls.folder.name, "coarse.gsb")
        done = run("export-grid", "--spacing", "0.01", "--refine", "0", "-q", cls.grid)
        assert done.returncode == 0, done.stderr
        cls.path = os.path.join(cls.folder.name, "county.gpkg")
        done = run("export-layers", cls.path, "old=" + cls.grid)
        assert done.returncode == 0, done.stderr
        cls.stderr = done.stderr
        cls.dataset = ogr.Open(cls.path)

    @classmethod
    def tearDownClass(cls):
        cls.dataset = None
        cls.folder.cleanup()

    def test_tiles_tell_the_grids_measured_error(self):
        layer = self.dataset.GetLayerByName("grid_error_fylkold")
        self.assertIsNotNone(layer)
        self.assertIsNone(self.dataset.GetLayerByName("grid_error_fylkren"))
        self.assertIn("grid_error_fylkold %d tiles" % layer.GetFeatureCount(), self.stderr)
        tiles = features(layer)
        self.assertGreater(len(tiles), 100000)
        medians = sorted(t["median_mm"] for t in tiles if t["points"] > 0)
        self.assertTrue(0.4 < medians[len(medians) // 2] < 0.9, medians[len(medians) // 2])
        points = sum(t["points"] for t in tiles)
        over = sum(t["share_over_1mm"] * t["points"] for t in tiles if t["points"] > 0)
        self.assertAlmostEqual(over / points, 0.42, delta=0.03)
        self.assertEqual(sum(t["refused"] for t in tiles), 0)
        for t in tiles[::5000]:
            self.assertEqual((t["grid"], t["direction"]), ("coarse.gsb", "MRB 1948 -> EUREF89"))
            self.assertLessEqual(t["median_mm"], t["max_mm"])
            west, east, south, north = t.GetGeometryRef().GetEnvelope()
            self.assertAlmostEqual((south + north) / 2, t["lat"], places=9)
            self.assertAlmostEqual((west + east) / 2, t["lon"], places=9)
            self.assertAlmostEqual(north - south, 0.005, places=9)
            self.assertAlmostEqual(east - west, 0.01, places=9)

    def test_bad_grids_are_refused(self):
        road = os.path.join(self.folder.name, "road.gsb")
        done = run("export-grid", "--road", "1:22", "--spacing", "0.05", "--refine", "0", "-q", road)
        self.assertEqual(done.returncode, 0, done.stderr)
        out = os.path.join(self.folder.name, "bad.gpkg")
        for args, status, words in [
                (["old=" + os.path.join(self.folder.name, "missing.gsb")], 2, "no such grid file"),
                (["old=" + self.grid, "fylkold=" + self.grid], 2, "one grid of fylkold"),
                (["new=" + self.grid], 2, "old=GRID or renovated=GRID"),
                (["old=" + road], 1, "holds a whole road")]:
            with self.subTest(args[-1]):
                done = run("export-layers", out, *args)
                self.assertEqual(done.returncode, status, done.stderr)
                self.assertIn(words, done.stderr)
                self.assertFalse(os.path.exists(out))


class Failures(unittest.TestCase):
    def test_nothing_written_on_failure(self):
        with tempfile.TemporaryDirectory() as folder:
            existing = os.path.join(folder, "old.gpkg")
            with open(existing, "w") as f:
                f.write("an older file")
            cases = [
                # name, arguments, file size limit, exit status, words of the message
                ("no such folder", [os.path.join(folder, "missing", "out.gpkg")], None, 1,
                 "cannot write in"),
                ("a write that fails half-way", [existing], 200000, 1, "cannot write the layer"),
                ("a folder as DST", [folder], None, 2, "is a directory"),
                ("no DST", [], None, 2, "give one file name"),
                ("two DSTs", [existing, existing], None, 2, "give one file name"),
                ("no deliverable", ["--library-dir", "/nonexistent", existing], None, 2,
                 "cannot load"),
            ]
            for name, args, limit, status, words in cases:
                with self.subTest(name):
                    done = run("export-layers", *args, file_size_limit=limit)
                    self.assertEqual(done.returncode, status, done.stderr)
                    self.assertIn(words, done.stderr)
                    self.assertTrue(done.stderr.startswith("fylktrans: export-layers: "),
                                    done.stderr)
                    self.assertEqual(sorted(os.listdir(folder)), ["old.gpkg"])
            with open(existing) as f:
                self.assertEqual(f.read(), "an older file")

    def test_an_existing_file_is_replaced(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "out.gpkg")
            with open(path, "w") as f:
                f.write("an older file")
            done = run("export-layers", "--quiet", path)
            self.assertEqual((done.returncode, done.stderr), (0, ""))
            dataset = ogr.Open(path)
            self.assertEqual(dataset.GetLayerByName("county_area").GetFeatureCount(), 2)
            self.assertEqual(os.listdir(folder), ["out.gpkg"])


if __name__ == "__main__":
    unittest.main()

"""fylktrans vector, checked through GDAL's own reading of what it wrote.

The fixtures are built here with GDAL (GeoPackage, Shapefile, GeoJSON): points,
lines, polygons with holes, multi-geometries, a collection, curves, 3D and M,
several layers, an empty layer, a table without geometry, attributes of each
common type.  Every vertex written must equal the library's conversion of the
source vertex (fylk.Library, the same deliverable), every attribute, field
type, feature id and layer name must come through, and each layer must carry
the target's EPSG code.  Failures (a feature straddling the county border)
and refusals must write nothing.
"""

import datetime
import hashlib
import os
import shutil
import subprocess
import tempfile
import unittest

from osgeo import gdal, ogr, osr

import fylk

gdal.UseExceptions()
ogr.UseExceptions()

FYLKTRANS = os.environ["FYLKTRANS"]

# Survey points of the county on MRB 1948 axis 1, as GIS x (easting), y (northing).
INSIDE = [(-17879.711, 50157.292), (2543.370, 66823.710), (-26409.945, 83619.478),
          (-6132.622, 94672.466), (-18765.541, 108079.231), (13987.750, 116969.672),
          (-28966.896, 128192.557), (-8906.525, 142573.485)]
OUTSIDE = (-120000.0, 50000.0)  # west of the county, at sea


def wkt_points(points, z=None):
    if z is None:
        return ", ".join("%r %r" % p for p in points)
    return ", ".join("%r %r %r" % (x, y, z + k) for k, (x, y) in enumerate(points))


def ring(points):
    return "(" + wkt_points(points + points[:1]) + ")"


A, B, C, D, E, F, G, H = INSIDE
# A polygon with a hole: the hole is a small triangle inside the outer ring.
HOLE = [(-15000.0, 60000.0), (-12000.0, 60000.0), (-13000.0, 63000.0)]
POLYGON = "POLYGON (%s, %s)" % (ring([A, (10000.0, 52000.0), B, C]), ring(HOLE))

FIELDS = [  # name, type, subtype
    ("count", ogr.OFTInteger, ogr.OFSTNone),
    ("big", ogr.OFTInteger64, ogr.OFSTNone),
    ("length", ogr.OFTReal, ogr.OFSTNone),
    ("label", ogr.OFTString, ogr.OFSTNone),
    ("surveyed", ogr.OFTDate, ogr.OFSTNone),
    ("moment", ogr.OFTDateTime, ogr.OFSTNone),
    ("checked", ogr.OFTInteger, ogr.OFSTBoolean),
    ("small", ogr.OFTInteger, ogr.OFSTInt16),
    ("single", ogr.OFTReal, ogr.OFSTFloat32),
    ("data", ogr.OFTBinary, ogr.OFSTNone),
]
SHAPEFILE_FIELDS = FIELDS[:5]  # the types a .dbf holds
GEOJSON_FIELDS = [f for f in FIELDS if f[0] not in ("small", "single", "data", "surveyed")]


def values(k):
    """Attributes of feature k, with nulls in some."""
    return {
        "count": k * 7 - 3, "big": 2 ** 40 + k, "length": k * 1.25 + 0.1,
        "label": None if k == 2 else "ståk nr %d" % k,
        "surveyed": (2021, 5, 10 + k), "moment": (2022, 1, 2, 3, 4, 5.5 + k, 100),
        "checked": k % 2, "small": -k, "single": 0.5 * k, "data": bytes([k, 0, 255]),
    }


def make_layer(dataset, name, epsg, geometry_type, fields, features):
    srs = None
    if epsg:
        srs = osr.SpatialReference()
        srs.ImportFromEPSG(epsg)
        srs.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
    layer = dataset.CreateLayer(name, srs, geometry_type)
    for field, kind, subtype in fields:
        defn = ogr.FieldDefn(field, kind)
        defn.SetSubType(subtype)
        layer.CreateField(defn)
    for fid, k, wkt in features:
        feature = ogr.Feature(layer.GetLayerDefn())
        if fid is not None:
            feature.SetFID(fid)
        for field, kind, _ in fields:
            value = values(k)[field]
            if value is None:
                feature.SetFieldNull(field)
            elif kind == ogr.OFTDate:
                feature.SetField(field, *value, 0, 0, 0, 0)
            elif kind == ogr.OFTDateTime:
                feature.SetField(field, *value)
            elif kind == ogr.OFTBinary:
                feature.SetFieldBinaryFromHexString(field, value.hex())
            else:
                feature.SetField(field, value)
        if wkt:
            feature.SetGeometry(ogr.CreateGeometryFromWkt(wkt))
        layer.CreateFeature(feature)
    return layer


def axis1_to(lib, code, points):
    """Points of axis 1 (x, y) converted to Tavi code `code`, as GIS x, y."""
    out = []
    for x, y in points:
        r = lib.transform(1, code, (y, x))
        out.append((r.e, r.n))
    return out


def run(*args):
    done = subprocess.run([FYLKTRANS, *args], capture_output=True, text=True, timeout=120)
    return done.returncode, done.stderr


def vertices(geometry):
    """Every vertex of a geometry: (x, y, z or None, m or None)."""
    if geometry.GetGeometryCount() > 0:
        found = []
        for i in range(geometry.GetGeometryCount()):
            found += vertices(geometry.GetGeometryRef(i))
        return found
    z, m = geometry.Is3D(), geometry.IsMeasured()
    found = []
    for i in range(geometry.GetPointCount()):
        found.append((geometry.GetX(i), geometry.GetY(i), geometry.GetZ(i) if z else None,
                      geometry.GetM(i) if m else None))
    return found


def structure(geometry):
    """The geometry's type and nesting, without coordinates."""
    return (geometry.GetGeometryName(), geometry.GetCoordinateDimension(),
            geometry.IsMeasured(), geometry.GetPointCount(),
            tuple(structure(geometry.GetGeometryRef(i))
                  for i in range(geometry.GetGeometryCount())))


def attributes(feature):
    out = {}
    for i in range(feature.GetFieldCount()):
        name = feature.GetFieldDefnRef(i).GetName()
        if not feature.IsFieldSetAndNotNull(i):
            out[name] = None
        elif feature.GetFieldDefnRef(i).GetType() == ogr.OFTBinary:
            out[name] = feature.GetFieldAsBinary(i)
        else:
            out[name] = feature.GetField(i)
    return out


def fingerprint(path):
    """Contents and modification times of a file or of a directory's files."""
    paths = [path] if os.path.isfile(path) else sorted(
        os.path.join(path, n) for n in os.listdir(path))
    prints = []
    for p in paths:
        with open(p, "rb") as f:
            prints.append((p, hashlib.sha256(f.read()).hexdigest(), os.stat(p).st_mtime_ns))
    return prints


class VectorTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="fylk-vector-")
        self.addCleanup(shutil.rmtree, self.dir)
        self.lib = fylk.Library("old")

    def path(self, name):
        return os.path.join(self.dir, name)

    def create(self, name, driver):
        return ogr.GetDriverByName(driver).CreateDataSource(self.path(name))

    # ---- what a converted dataset must hold -------------------------------------

    def expected_vertex(self, vertex, from_code, to_code):
        """The library's conversion of a vertex: between Tavi codes, or system
        types (type, zone); EUREF89 geocentric (type 8) is X, Y, Z."""
        x, y, z, m = vertex
        if isinstance(from_code, tuple) or isinstance(to_code, tuple):
            r = self.lib.transform_types(from_code, to_code, (y, x, 0.0 if z is None else z))
            if to_code[0] == 8:
                return r.n, r.e, r.h, m
        else:
            r = self.lib.transform(from_code, to_code, (y, x, 0.0 if z is None else z))
        self.assertLessEqual(r.code, 0, "the fixture's vertex converts")
        return r.e, r.n, None if z is None else r.h, m

    def assert_converted(self, src_path, dst_path, from_codes, to_code, epsg, *, tolerance=0.0,
                         keeps_fids=True, ordered=True):
        """DST holds SRC's layers named in from_codes, in that order, with every
        vertex converted from the layer's code (from_codes[layer]) to to_code."""
        src, dst = ogr.Open(src_path), ogr.Open(dst_path)
        names = [dst.GetLayer(i).GetName() for i in range(dst.GetLayerCount())]
        if ordered:
            self.assertEqual(names, list(from_codes))
        else:  # a directory of Shapefiles lists its files in its own order
            self.assertEqual(sorted(names), sorted(from_codes))
        for name in from_codes:
            s = src.GetLayerByName(name)
            d = dst.GetLayerByName(name)
            self.assertIsNotNone(d, name)
            with self.subTest(layer=name):
                sd, dd = s.GetLayerDefn(), d.GetLayerDefn()
                self.assertEqual([(sd.GetFieldDefn(i).GetName(), sd.GetFieldDefn(i).GetType(),
                                   sd.GetFieldDefn(i).GetSubType())
                                  for i in range(sd.GetFieldCount())],
                                 [(dd.GetFieldDefn(i).GetName(), dd.GetFieldDefn(i).GetType(),
                                   dd.GetFieldDefn(i).GetSubType())
                                  for i in range(dd.GetFieldCount())])
                self.assertEqual(d.GetFeatureCount(), s.GetFeatureCount())
                if sd.GetGeomFieldCount() == 0:
                    self.assertEqual(dd.GetGeomFieldCount(), 0)
                else:
                    self.assertEqual(ogr.GT_Flatten(dd.GetGeomType()),
                                     ogr.GT_Flatten(sd.GetGeomType()))
                    srs = d.GetSpatialRef()
                    self.assertIsNotNone(srs)
                    if srs.GetAuthorityCode(None) is None:
                        srs = srs.Clone()
                        srs.AutoIdentifyEPSG()
                    self.assertEqual((srs.GetAuthorityName(None), srs.GetAuthorityCode(None)),
                                     ("EPSG", str(epsg)))
                # Features by id, or by their (distinct) attributes where the
                # format numbers them itself.
                written = {f.GetFID() if keeps_fids else repr(attributes(f)): f for f in d}
                for f in s:
                    g = written[f.GetFID() if keeps_fids else repr(attributes(f))]
                    self.assertEqual(attributes(g), attributes(f), f.GetFID())
                    sg, dg = f.GetGeometryRef(), g.GetGeometryRef()
                    if sg is None:
                        self.assertIsNone(dg)
                        continue
                    self.assertEqual(structure(dg), structure(sg), f.GetFID())
                    for got, vertex in zip(vertices(dg), vertices(sg)):
                        want = self.expected_vertex(vertex, from_codes[s.GetName()], to_code)
                        for a, b in zip(got, want):
                            if b is None:
                                self.assertIsNone(a)
                            else:
                                self.assertLessEqual(abs(a - b), tolerance, (f.GetFID(), got, want))

    # ---- the formats ------------------------------------------------------------------

    def build_geopackage(self, name):
        ds = self.create(name, "GPKG")
        make_layer(ds, "survey points", 27391, ogr.wkbPointZM, FIELDS, [
            (10, 1, "POINT ZM (%r %r 12.4 7.5)" % A), (20, 2, "POINT ZM (%r %r 231.8 -1)" % B),
            (35, 3, None)])
        make_layer(ds, "roads", 27391, ogr.wkbLineString, FIELDS[:4], [
            (1, 1, "LINESTRING (%s)" % wkt_points([A, B, C, D])),
            (2, 2, "LINESTRING (%s)" % wkt_points([E, F]))])
        make_layer(ds, "parcels", 27391, ogr.wkbPolygon, FIELDS[:2], [(5, 1, POLYGON)])
        make_layer(ds, "mixed", 27391, ogr.wkbUnknown, FIELDS[3:4], [
            (1, 1, "MULTIPOINT (%s)" % wkt_points([A, B])),
            (2, 2, "MULTILINESTRING ((%s), (%s))" % (wkt_points([A, B]), wkt_points([C, D]))),
            (3, 3, "MULTIPOLYGON ((%s), (%s))" % (ring([A, B, C]), ring([E, F, G]))),
            (4, 4, "GEOMETRYCOLLECTION (POINT (%r %r), LINESTRING (%s), %s)"
             % (H + (wkt_points([E, F]), POLYGON))),
            (5, 5, "LINESTRING Z (%s)" % wkt_points([A, B, C], z=100.0)),
            (6, 6, "CIRCULARSTRING (%s)" % wkt_points([A, (-5000.0, 58000.0), B])),
            (7, 7, "POLYGON EMPTY")])
        lon_lat = [(r.e, r.n) for r in (self.lib.transform(1, 9, (y, x)) for x, y in INSIDE[:3])]
        make_layer(ds, "oslo longitudes", 4817, ogr.wkbLineString, FIELDS[:1], [
            (1, 1, "LINESTRING (%s)" % wkt_points(lon_lat))])
        make_layer(ds, "empty", 27391, ogr.wkbPoint, FIELDS[:3], [])
        make_layer(ds, "table", None, ogr.wkbNone, FIELDS, [(3, 3, None), (4, 4, None)])
        ds = None
        return self.path(name)

    def test_geopackage(self):
        src = self.build_geopackage("survey.gpkg")
        before = fingerprint(src)
        dst = self.path("out.gpkg")
        status, err = run("vector", "--to", "EPSG:25832", src, dst)
        self.assertEqual(status, 0, err)
        codes = {"oslo longitudes": 9}
        self.assertEqual(fingerprint(src), before, "SRC untouched")
        self.assert_converted(src, dst, {n: codes.get(n, 1) for n in
                                         ("survey points", "roads", "parcels", "mixed",
                                          "oslo longitudes", "empty", "table")}, 22, 25832)
        written = ogr.Open(dst)
        self.assertEqual(written.GetLayerByName("survey points").GetFIDColumn(), "fid")
        for words in ("layer empty: empty, written with its fields",
                      "layer table: 2 features copied (no geometry)",
                      "layer survey points: 2 features converted, 1 without geometry",
                      "written (GPKG) in EPSG:25832"):
            self.assertIn(words, err)
        self.assertEqual(sorted(os.listdir(self.dir)), ["out.gpkg", "survey.gpkg"])

    def test_geographic_both_ways(self):
        # Named layers to EUREF89 geographic (an EPSG system with latitude
        # first), then what was written back to axis 1, with fylkren.
        self.lib = fylk.Library("renovated")
        src = self.build_geopackage("survey.gpkg")
        geographic = self.path("geographic.gpkg")
        status, err = run("vector", "--basis", "renovated", "--to", "84",
                          "--layer", "oslo longitudes", "--layer", "roads", src, geographic)
        self.assertEqual(status, 0, err)
        self.assert_converted(src, geographic, {"oslo longitudes": 9, "roads": 1}, 84, 4258)
        back = self.path("back.gpkg")
        status, err = run("vector", "--basis", "renovated", "--to", "EPSG:27391", geographic, back)
        self.assertEqual(status, 0, err)
        self.assert_converted(geographic, back, {"oslo longitudes": 84, "roads": 84}, 1, 27391)

    def test_geocentric_target_takes_the_height(self):
        src = self.path("heights.gpkg")
        ds = self.create("heights.gpkg", "GPKG")
        make_layer(ds, "pipes", 27391, ogr.wkbLineString25D, FIELDS[:1], [
            (1, 1, "LINESTRING Z (%s)" % wkt_points([A, B, C], z=40.0))])
        ds = None
        dst = self.path("xyz.gpkg")
        status, err = run("vector", "--from-type", "4:1", "--to-type", "EPSG:4936", src, dst)
        self.assertEqual(status, 0, err)
        self.assertIn("height model", err)
        self.assert_converted(src, dst, {"pipes": (4, 1)}, (8, 0), 4936)

    def test_geocentric_target_gives_2d_input_its_z(self):
        # X, Y, Z of a point without height: Z is not dropped with the height.
        src = self.path("flat.gpkg")
        ds = self.create("flat.gpkg", "GPKG")
        make_layer(ds, "marks", 27391, ogr.wkbPoint, FIELDS[:1], [
            (1, 1, "POINT (%r %r)" % A), (2, 2, "POINT (%r %r)" % B)])
        ds = None
        dst = self.path("flat-xyz.gpkg")
        status, err = run("vector", "--from-type", "4:1", "--to-type", "EPSG:4936", src, dst)
        self.assertEqual(status, 0, err)
        dataset = ogr.Open(dst)
        got = [vertices(f.GetGeometryRef()) for f in dataset.GetLayer(0)]
        want = [[self.expected_vertex(v + (0.0, None), (4, 1), (8, 0))] for v in (A, B)]
        self.assertEqual(got, want)

    def test_shapefile(self):
        src = self.path("shapes")
        ds = self.create("shapes", "ESRI Shapefile")
        make_layer(ds, "wells", 27391, ogr.wkbPointZM, SHAPEFILE_FIELDS, [
            (None, 1, "POINT ZM (%r %r 12.4 7.5)" % A), (None, 2, "POINT ZM (%r %r 231.8 -1)" % B)])
        make_layer(ds, "pipes", 27391, ogr.wkbLineString25D, SHAPEFILE_FIELDS, [
            (None, 1, "LINESTRING Z (%s)" % wkt_points([A, B, C], z=5.0)),
            (None, 3, "LINESTRING Z (%s)" % wkt_points([D, E], z=-3.0))])
        make_layer(ds, "parcels", 27391, ogr.wkbPolygon, SHAPEFILE_FIELDS, [
            (None, 1, POLYGON),
            (None, 2, "MULTIPOLYGON ((%s), (%s))" % (ring([A, B, C]), ring([E, F, G])))])
        ds = None
        dst = self.path("converted")
        status, err = run("vector", "-f", "ESRI Shapefile", "--to", "EPSG:25832", src, dst)
        self.assertEqual(status, 0, err)
        self.assert_converted(src, dst, {"wells": 1, "pipes": 1, "parcels": 1}, 22, 25832,
                              keeps_fids=False, ordered=False)
        # Folders named with a trailing slash, as a shell completes them, are
        # the same folders.
        status, err = run("vector", "-f", "ESRI Shapefile", "--to", "EPSG:25832", src + "/",
                          self.path("slashed") + "//")
        self.assertEqual(status, 0, err)
        self.assert_converted(src, self.path("slashed"), {"wells": 1, "pipes": 1, "parcels": 1},
                              22, 25832, keeps_fids=False, ordered=False)
        self.assertEqual(sorted(os.listdir(self.dir)), ["converted", "shapes", "slashed"])
        # One layer to a single .shp file named after DST.
        status, err = run("vector", "--from", "1", "--to", "23", "--layer", "pipes", src,
                          self.path("pipes33.shp"))
        self.assertEqual(status, 0, err)
        out = ogr.Open(self.path("pipes33.shp"))  # kept while its layer is used
        self.assertEqual(out.GetLayer(0).GetName(), "pipes33")
        self.assertEqual(out.GetLayer(0).GetFeatureCount(), 2)

    def test_geojson(self):
        src = self.path("features.geojson")
        ds = self.create("features.geojson", "GeoJSON")
        make_layer(ds, "features", 27391, ogr.wkbUnknown, GEOJSON_FIELDS, [
            (1, 1, "POINT Z (%r %r 12.4)" % A),
            (2, 2, "LINESTRING (%s)" % wkt_points([A, B, C])),
            (3, 3, POLYGON),
            (4, 4, "MULTILINESTRING ((%s), (%s))" % (wkt_points([A, B]), wkt_points([C, D]))),
            (5, 5, "GEOMETRYCOLLECTION (POINT (%r %r), %s)" % (H + (POLYGON,)))])
        ds = None
        dst = self.path("converted.json")
        status, err = run("vector", "--to", "EPSG:25832", src, dst)
        self.assertEqual(status, 0, err)
        self.assertIn("(GeoJSON)", err)
        # GeoJSON is text: coordinates come back to 15 significant digits.
        self.assert_converted(src, dst, {"features": 1}, 22, 25832, tolerance=1e-6)

    def test_flatgeobuf_keeps_z_of_a_layer_of_any_type(self):
        # FlatGeobuf writes the dimensions of the layer, not of each geometry.
        src = self.path("heights.geojson")
        ds = self.create("heights.geojson", "GeoJSON")
        make_layer(ds, "heights", 27391, ogr.wkbUnknown, FIELDS[:1], [
            (1, 1, "POINT Z (%r %r 12.4)" % A),
            (2, 2, "LINESTRING Z (%s)" % wkt_points([B, C, D], z=7.0))])
        ds = None
        dst = self.path("heights.fgb")
        status, err = run("vector", "--to", "EPSG:25832", src, dst)
        self.assertEqual(status, 0, err)
        self.assert_converted(src, dst, {"heights": 1}, 22, 25832, tolerance=1e-6,
                              keeps_fids=False)

    # ---- a feature straddling the county border --------------------------------------

    def straddling(self):
        """A layer with a feature that fails, and after it a layer without
        failures: the failure is not in the last layer."""
        src = self.path("border.gpkg")
        ds = self.create("border.gpkg", "GPKG")
        make_layer(ds, "lines", 27391, ogr.wkbLineString, FIELDS[:4], [
            (1, 1, "LINESTRING (%s)" % wkt_points([A, B])),
            (7, 2, "LINESTRING (%s)" % wkt_points([A, OUTSIDE])),
            (9, 3, "LINESTRING (%s)" % wkt_points([C, D]))])
        make_layer(ds, "after", 27391, ogr.wkbPoint, FIELDS[:1], [
            (1, 1, "POINT (%r %r)" % E), (2, 2, "POINT (%r %r)" % F)])
        ds = None
        return src

    def test_on_failure_modes(self):
        src = self.straddling()
        listing = ("layer lines, feature 7: %s: 19: source coordinates outside the range of "
                   "their system, or the point lies outside the county area")
        for mode, words, fids in (
                (None, "left out", [1, 9]),
                ("skip", "left out", [1, 9]),
                ("null", "written with an empty geometry", [1, 7, 9]),
                ("stop", "stopped (--on-failure stop), nothing written", None)):
            with self.subTest(mode=mode):
                dst = self.path("out-%s.gpkg" % mode)
                status, err = run("vector", "--to", "22", *(("--on-failure", mode) if mode else ()),
                                  src, dst)
                self.assertEqual(status, 1, err)
                self.assertIn(listing % words, err)
                if fids is None:
                    self.assertFalse(os.path.exists(dst))
                    self.assertEqual([n for n in os.listdir(self.dir) if "stop" in n], [])
                    continue
                written, source = ogr.Open(dst), ogr.Open(src)
                features = {f.GetFID(): f for f in written.GetLayer(0)}
                self.assertEqual(sorted(features), fids)
                for fid in (1, 9):
                    original = source.GetLayer(0).GetFeature(fid)
                    got = vertices(features[fid].GetGeometryRef())
                    want = [self.expected_vertex(v, 1, 22)[:2]
                            for v in vertices(original.GetGeometryRef())]
                    self.assertEqual([v[:2] for v in got], want)
                if 7 in features:
                    self.assertTrue(features[7].GetGeometryRef().IsEmpty())
                    self.assertEqual(attributes(features[7]),
                                     attributes(source.GetLayer(0).GetFeature(7)))
                self.assertIn("layer after: 2 features converted", err)
                self.assertEqual([vertices(f.GetGeometryRef())[0][:2]
                                  for f in written.GetLayerByName("after")],
                                 [self.expected_vertex(v + (None, None), 1, 22)[:2] for v in (E, F)])

    def test_a_feature_whose_first_geometry_fails_writes_no_other_unconverted(self):
        # Two geometry fields (SQLite holds several): in a feature whose one
        # field fails, the other is not written unconverted in a layer that
        # says it is in the target's system.
        src = self.path("two.sqlite")
        ds = ogr.GetDriverByName("SQLite").CreateDataSource(src)
        srs = osr.SpatialReference()
        srs.ImportFromEPSG(27391)
        layer = ds.CreateLayer("pairs", srs, ogr.wkbPoint)
        second = ogr.GeomFieldDefn("second", ogr.wkbPoint)
        second.SetSpatialRef(srs)
        layer.CreateGeomField(second)
        for fid, first, other in ((1, OUTSIDE, A), (2, B, OUTSIDE), (3, C, D)):
            f = ogr.Feature(layer.GetLayerDefn())
            f.SetFID(fid)
            f.SetGeomField(0, ogr.CreateGeometryFromWkt("POINT (%r %r)" % first))
            f.SetGeomField(1, ogr.CreateGeometryFromWkt("POINT (%r %r)" % other))
            layer.CreateFeature(f)
        ds = None
        # (GML for the empty geometries of --on-failure null: SQLite cannot
        # hold an empty point.)
        for mode, ext, fids in (("skip", "sqlite", [3]), ("null", "gml", [1, 2, 3])):
            with self.subTest(mode=mode):
                dst = self.path("pairs-%s.%s" % (mode, ext))
                status, err = run("vector", "--to", "22", "--on-failure", mode, src, dst)
                self.assertEqual(status, 1, err)
                dataset = ogr.Open(dst)
                written = dataset.GetLayer(0)
                defn = written.GetLayerDefn()
                self.assertEqual(defn.GetGeomFieldCount(), 2)
                for i in range(2):
                    self.assertEqual(defn.GetGeomFieldDefn(i).GetSpatialRef().GetAuthorityCode(None),
                                     "25832")
                features = {f.GetFID(): f for f in written}
                self.assertEqual(sorted(features), fids)
                for fid in fids[:-1]:
                    for i in range(2):
                        g = features[fid].GetGeomFieldRef(i)
                        self.assertTrue(g is None or g.IsEmpty(), (fid, i, g and g.ExportToWkt()))
                got = [vertices(features[3].GetGeomFieldRef(i))[0][:2] for i in range(2)]
                want = [self.expected_vertex(v + (None, None), 1, 22)[:2] for v in (C, D)]
                for g, w in zip(got, want):  # GML writes 15 digits
                    self.assertLess(max(abs(g[0] - w[0]), abs(g[1] - w[1])), 1e-6, (g, w))

    # ---- refusals: a clear message, nothing written ---------------------------------------

    def test_refusals_write_nothing(self):
        gpkg = self.build_geopackage("survey.gpkg")
        corrupt = self.path("corrupt.gpkg")
        with open(gpkg, "rb") as good, open(corrupt, "wb") as bad:
            data = bytearray(good.read())
            data[100:4096] = bytes(3996)  # the header and the schema page
            bad.write(data)
        foreign = self.path("wgs84.gpkg")
        ds = self.create("wgs84.gpkg", "GPKG")
        make_layer(ds, "points", 32632, ogr.wkbPoint, [], [(1, 1, "POINT (310000 6480000)")])
        ds = None
        bare = self.path("bare.geojson")
        with open(bare, "w") as f:
            f.write('{"type": "FeatureCollection", "features": [{"type": "Feature", '
                    '"properties": {}, "geometry": {"type": "Point", "coordinates": [1, 2]}}]}')
        unwritable = self.path("locked")
        os.mkdir(unwritable)
        os.chmod(unwritable, 0o555)
        if os.geteuid() == 0:  # root writes anywhere but where nothing can be made
            unwritable = "/proc"
        cases = [
            (["--to", "22", corrupt, self.path("a.gpkg")], 1, "cannot read " + corrupt),
            (["--to", "22", foreign, self.path("a.gpkg")], 2,
             'layer points: its coordinate system "WGS 84 / UTM zone 32N" (EPSG:32632) '
             "is none of ours"),
            (["--to", "22", bare, self.path("a.gpkg")], 2,  # WGS 84 by GeoJSON's rule
             'coordinate system "WGS 84" (EPSG:4326) is none of ours'),
            (["--to", "22", gpkg, os.path.join(unwritable, "a.gpkg")], 1,
             "cannot write in " + unwritable),
            (["--to", "22", gpkg, gpkg], 2, "is SRC"),
            (["--to", "22", gpkg, os.path.join(self.dir, ".", "survey.gpkg")], 2, "is SRC"),
            (["--to", "22", "--layer", "nowhere", gpkg, self.path("a.gpkg")], 2,
             "has no layer nowhere (its layers: survey points, roads"),
            (["--to", "22", gpkg, self.path("a.geojson")], 2, "GeoJSON holds one layer"),
            (["--to", "22", "-f", "NoSuchFormat", gpkg, self.path("a.gpkg")], 2,
             'no format called "NoSuchFormat"'),
            (["--to", "53", "--from", "EPSG:4326", gpkg, self.path("a.gpkg")], 2,
             "EPSG:4326 is none of our systems"),
            (["--to", "22", "--on-failure", "maybe", gpkg, self.path("a.gpkg")], 2,
             "--on-failure takes skip, stop or null"),
            (["--to-type", "7:0", gpkg, self.path("a.gpkg")], 2, "needs the target's zone"),
            (["--to", "22", self.path("missing.gpkg"), self.path("a.gpkg")], 1, "no such file"),
        ]
        before = sorted(os.listdir(self.dir))
        prints = fingerprint(gpkg)
        for args, status, words in cases:
            with self.subTest(args=args[-3:]):
                got, err = run("vector", *args)
                self.assertEqual(got, status, err)
                self.assertIn(words, err)
                self.assertEqual(err.count("\n"), 1, err)
                self.assertEqual(sorted(os.listdir(self.dir)), before)
                self.assertEqual(fingerprint(gpkg), prints)

    def test_layer_without_system_takes_from(self):
        src = self.path("plain.gpkg")
        ds = self.create("plain.gpkg", "GPKG")
        make_layer(ds, "points", None, ogr.wkbPoint, FIELDS[:1], [(1, 1, "POINT (%r %r)" % A)])
        ds = None
        status, err = run("vector", "--to", "22", src, self.path("a.gpkg"))
        self.assertEqual(status, 2)
        self.assertIn("layer points has no coordinate system: name the source with --from", err)
        status, err = run("vector", "--from", "EPSG:27391", "--to", "EPSG:25832", src,
                          self.path("a.gpkg"))
        self.assertEqual(status, 0, err)
        self.assert_converted(src, self.path("a.gpkg"), {"points": 1}, 22, 25832)



class BatchesOnWorkers(unittest.TestCase):
    """The vertices are converted in batches of features on --jobs workers:
    every vertex as the library converts it alone, each feature's code that
    of its first failing vertex, whatever the number of jobs, across the
    boundaries of the batches (16384 features), with extra points."""

    FEATURES = 20000
    EXTRA = os.path.join(os.environ["FYLK_SOURCE_DIR"], "examples", "extra_points_nep.txt")
    NAN = float("nan")

    setUp, path, create = VectorTest.setUp, VectorTest.path, VectorTest.create
    expected_vertex = VectorTest.expected_vertex

    def build(self):
        """Points and lines around the survey points; some lines with a
        vertex outside the county and one not a number, in either order, so
        that the first failure decides the code."""
        src = self.path("many.gpkg")
        ds = self.create("many.gpkg", "GPKG")
        srs = osr.SpatialReference()
        srs.ImportFromEPSG(27391)
        layer = ds.CreateLayer("many", srs, ogr.wkbUnknown)
        layer.CreateField(ogr.FieldDefn("k", ogr.OFTInteger))
        expected_codes = {}
        layer.StartTransaction()
        for k in range(1, self.FEATURES + 1):
            x, y = INSIDE[k % len(INSIDE)]
            x, y = x + (k % 97) * 13.5, y + (k % 89) * 17.25
            if k % 1999 == 0:
                points, expected_codes[k] = [(x, y), OUTSIDE, (self.NAN, y)], 19
            elif k % 1999 == 1:
                points, expected_codes[k] = [(x, y), (x, self.NAN), OUTSIDE], 60
            elif k % 3 == 0:
                points = [(x, y), (x + 250.0, y - 125.0), (x + 500.0, y)]
            else:
                points = [(x, y)]
            g = ogr.Geometry(ogr.wkbPoint25D if len(points) == 1 else ogr.wkbLineString25D)
            for i, (px, py) in enumerate(points):
                g.AddPoint(px, py, 10.0 + i)
            f = ogr.Feature(layer.GetLayerDefn())
            f.SetFID(k)
            f.SetField("k", k)
            f.SetGeometry(g)
            layer.CreateFeature(f)
        layer.CommitTransaction()
        ds = None
        return src, expected_codes

    def test_every_job_count_gives_the_library_s_vertices_and_codes(self):
        src, codes = self.build()
        self.lib.use_extra_points(self.EXTRA)  # (in the load every Library of the basis shares)
        self.addCleanup(self.lib.extra_points_off)
        outputs = {}
        for jobs in ("1", "3", None):
            with self.subTest(jobs=jobs):
                dst = self.path("out-%s.gpkg" % jobs)
                args = ["vector", "--to", "22", "--extra-points", self.EXTRA]
                status, err = run(*args, *(("--jobs", jobs) if jobs else ()), src, dst)
                self.assertEqual(status, 1, err)
                # Every failed feature listed in order, with its first failure's code.
                listed = [line for line in err.splitlines() if "left out:" in line]
                self.assertEqual([(line.split("feature ")[1].split(":")[0],
                                   line.split("left out: ")[1].split(":")[0]) for line in listed],
                                 [(str(k), str(c)) for k, c in sorted(codes.items())])
                self.assertIn("layer many: %d features converted, %d left out (code 19: %d, "
                              "code 60: %d)" % (self.FEATURES - len(codes), len(codes),
                                                sum(c == 19 for c in codes.values()),
                                                sum(c == 60 for c in codes.values())), err)
                written = ogr.Open(dst)
                outputs[jobs] = {f.GetFID(): f.GetGeometryRef().ExportToIsoWkb()
                                 for f in written.GetLayer(0)}
        self.assertEqual(outputs["3"], outputs["1"])
        self.assertEqual(outputs[None], outputs["1"])
        dataset = ogr.Open(src)
        source = dataset.GetLayer(0)
        self.assertEqual(len(outputs["1"]), self.FEATURES - len(codes))
        for f in source:
            if f.GetFID() in codes:
                continue
            got = vertices(ogr.CreateGeometryFromWkb(outputs["1"][f.GetFID()]))
            want = [self.expected_vertex(v, 1, 22) for v in vertices(f.GetGeometryRef())]
            self.assertEqual(got, want, f.GetFID())

if __name__ == "__main__":
    unittest.main()

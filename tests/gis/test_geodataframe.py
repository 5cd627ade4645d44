"""fylk.transform_geodataframe against the library called point by point.

Every vertex of every geometry type must be the library's conversion of it
(by Tavi codes, a road of its own beside the function's system types), with
the structure, the Z and the attributes of the frame kept, the target's CRS
set, and failed rows handled as each errors mode says."""

import doctest
import math
import tempfile
import unittest

import geopandas
import pyproj
from shapely.geometry import (GeometryCollection, LinearRing, LineString, MultiLineString,
                              MultiPoint, MultiPolygon, Point, Polygon)

import fylk

# MRB 1948 axis 1 positions inside the county (easting, northing).
A = (-17879.711, 50157.292)
B = (-16500.0, 51200.0)
C = (-15000.0, 50200.0)
D = (-16200.0, 49300.0)
OUTSIDE = (0.0, 900000.0)  # far north of the county
HOLE = [(-16600.0, 50300.0), (-16000.0, 50300.0), (-16000.0, 50700.0), (-16600.0, 50300.0)]


def z(point, height):
    return point + (height,)


# name, geometry in EPSG:27391 (MRB 1948 axis 1).
GEOMETRIES = [
    ("point", Point(A)),
    ("point with Z", Point(z(A, 12.4))),
    ("line", LineString([A, B, C])),
    ("line with Z", LineString([z(A, 1.0), z(B, 2.0), z(C, 3.0)])),
    ("ring", LinearRing([A, B, C, D])),
    ("polygon with a hole", Polygon([A, B, C, D, A], [HOLE])),
    ("polygon with Z", Polygon([z(A, 5.0), z(B, 6.0), z(C, 7.0), z(A, 5.0)])),
    ("multipoint", MultiPoint([A, C])),
    ("multiline", MultiLineString([[A, B], [C, D]])),
    ("multipolygon", MultiPolygon([Polygon([A, B, C, D, A], [HOLE]),
                                   Polygon([C, D, (-14000.0, 49000.0), C])])),
    ("collection", GeometryCollection([Point(z(A, 3.0)), LineString([B, C]),
                                       Polygon([A, B, C, A])])),
]


def coordinates(geom):
    """Every coordinate tuple of a geometry in a fixed order."""
    if geom.geom_type in ("Point", "LineString", "LinearRing"):
        return list(geom.coords)
    if geom.geom_type == "Polygon":
        out = list(geom.exterior.coords)
        for ring in geom.interiors:
            out += list(ring.coords)
        return out
    return [c for part in geom.geoms for c in coordinates(part)]


def structure(geom):
    """Type, Z and part sizes: what the conversion must keep."""
    if geom.geom_type in ("Point", "LineString", "LinearRing"):
        return (geom.geom_type, geom.has_z, len(geom.coords))
    if geom.geom_type == "Polygon":
        return (geom.geom_type, geom.has_z, len(geom.exterior.coords),
                tuple(len(r.coords) for r in geom.interiors))
    return (geom.geom_type, tuple(structure(p) for p in geom.geoms))


class Conversion(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.libs = {basis: fylk.Library(basis) for basis in ("old", "renovated")}

    def expect_vertices(self, lib, source, result, from_code, to_code, geographic_in=False,
                        geographic_out=False):
        """Each vertex of result is the library's conversion (Tavi codes) of
        the matching vertex of source; x, y are east-first on both sides."""
        src, dst = coordinates(source), coordinates(result)
        self.assertEqual(len(src), len(dst))
        for s, d in zip(src, dst):
            height = s[2] if len(s) == 3 else 0.0
            r = lib.transform(from_code, to_code, (s[1], s[0], height))
            self.assertEqual((d[0], d[1]), (r.e, r.n))
            self.assertEqual(len(d), len(s))
            if len(s) == 3:
                self.assertEqual(d[2], r.h)

    def test_every_geometry_type_with_both_deliverables(self):
        frame = geopandas.GeoDataFrame(
            {"name": [n for n, _ in GEOMETRIES], "number": range(len(GEOMETRIES))},
            geometry=[g for _, g in GEOMETRIES], crs="EPSG:27391",
            index=["r%d" % k for k in range(len(GEOMETRIES))])
        for basis, lib in self.libs.items():
            out = fylk.transform_geodataframe(frame, "EPSG:25832", basis=basis)
            self.assertEqual(out.crs, pyproj.CRS.from_epsg(25832))
            self.assertEqual(list(out.index), list(frame.index))
            self.assertEqual(list(out.columns), list(frame.columns))
            self.assertEqual(list(out["name"]), list(frame["name"]))
            self.assertEqual(list(out["number"]), list(frame["number"]))
            for (name, geom), converted in zip(GEOMETRIES, out.geometry):
                with self.subTest(basis=basis, geometry=name):
                    self.assertEqual(structure(converted), structure(geom))
                    self.expect_vertices(lib, geom, converted, 1, 22)
        self.assertEqual(frame.crs, pyproj.CRS.from_epsg(27391))  # the input is untouched

    def test_systems_named_every_way(self):
        lib = self.libs["old"]
        mrb = geopandas.GeoDataFrame(geometry=[LineString([A, B])], crs="EPSG:27391")
        # EUREF89 geographic positions of A and B, east first as GeoPandas keeps them.
        lat_lon = [lib.transform(1, 84, (p[1], p[0])) for p in (A, B)]
        geographic = LineString([(r.e, r.n) for r in lat_lon])
        cases = [
            # name, frame, to, from_, expected EPSG of the result, Tavi codes of the check
            ("EPSG string", mrb, "EPSG:25832", None, 25832, (1, 22)),
            ("Tavi code", mrb, 22, None, 25832, (1, 22)),
            ("system type pair", mrb, (7, 32), None, 25832, (1, 22)),
            ("pyproj CRS", mrb, pyproj.CRS.from_epsg(23032), None, 23032, (1, 32)),
            ("geographic target", mrb, 84, None, 4258, (1, 84)),
            ("geographic source", geopandas.GeoDataFrame(geometry=[geographic], crs="EPSG:4258"),
             "EPSG:27391", None, 27391, (84, 1)),
            ("from_ for a frame without CRS", geopandas.GeoDataFrame(geometry=[LineString([A, B])]),
             "EPSG:25832", "EPSG:27391", 25832, (1, 22)),
            ("alias CRS, northing first in EPSG, east first in GeoPandas", mrb, "EPSG:3044",
             None, 3044, (1, 22)),
            ("from_ over the frame's CRS", mrb.set_crs("EPSG:25833", allow_override=True),
             "EPSG:25832", 1, 25832, (1, 22)),
        ]
        for name, frame, to, from_, epsg, (from_code, to_code) in cases:
            with self.subTest(name):
                out = fylk.transform_geodataframe(frame, to, from_=from_)
                self.assertEqual(out.crs.to_epsg(), epsg)
                self.expect_vertices(lib, frame.geometry.iloc[0], out.geometry.iloc[0],
                                     from_code, to_code)

    def test_local_plane_target_has_no_crs(self):
        frame = geopandas.GeoDataFrame(geometry=[Point(A)], crs="EPSG:27391")
        out = fylk.transform_geodataframe(frame, 53)
        self.assertIsNone(out.crs)
        r = self.libs["old"].transform(1, 53, (A[1], A[0]))
        self.assertEqual(out.geometry.iloc[0].coords[0], (r.e, r.n))

    def test_geocentric_target_gives_z_and_needs_it_as_source(self):
        lib = self.libs["old"]
        frame = geopandas.GeoDataFrame(geometry=[Point(5.75, 58.45), Point(5.8, 58.5, 40.0)],
                                       crs="EPSG:4258")
        out = fylk.transform_geodataframe(frame, "EPSG:4936")
        self.assertEqual(out.crs.to_epsg(), 4936)
        for geom, (lon, lat, *h) in zip(out.geometry, [(5.75, 58.45), (5.8, 58.5, 40.0)]):
            r = lib.transform_types(6, 8, (lat, lon, h[0] if h else 0.0))
            self.assertEqual(geom.coords[0], (r.n, r.e, r.h))
        with self.assertRaisesRegex(ValueError, "need X, Y and Z"):
            fylk.transform_geodataframe(
                geopandas.GeoDataFrame(geometry=[Point(3.3e6, 3.3e5)], crs="EPSG:4936"), 84)

    def test_every_geometry_column(self):
        frame = geopandas.GeoDataFrame({"other": geopandas.GeoSeries([Point(B)], crs="EPSG:27391")},
                                       geometry=[Point(A)], crs="EPSG:27391")
        out = fylk.transform_geodataframe(frame, 22)
        self.assertEqual(out.geometry.name, "geometry")
        for column, p in (("geometry", A), ("other", B)):
            r = self.libs["old"].transform(1, 22, (p[1], p[0]))
            self.assertEqual(out[column].crs.to_epsg(), 25832)
            self.assertEqual(out[column].iloc[0].coords[0], (r.e, r.n))


class Failures(unittest.TestCase):
    """A line straddling the county's border, beside good, missing and empty
    geometries."""

    def frame(self):
        return geopandas.GeoDataFrame(
            {"label": ["good", "straddles", "missing", "empty"], "value": [1.5, 2.5, 3.5, 4.5]},
            geometry=[Point(A), LineString([A, OUTSIDE, B]), None, Polygon()],
            crs="EPSG:27391", index=[10, 20, 30, 40])

    def test_raise_names_the_row_the_vertex_and_the_code(self):
        with self.assertRaises(fylk.FylkError) as caught:
            fylk.transform_geodataframe(self.frame(), 22)
        e = caught.exception
        self.assertEqual((e.code, e.row, e.index, e.vertex), (19, 20, 1, 1))
        self.assertIn("row 20 (position 1), vertex 1", str(e))
        self.assertIn("outside the county area", str(e))

    def test_drop_and_null(self):
        good = fylk.Library("old").transform(1, 22, (A[1], A[0]))
        for errors, index in (("drop", [10, 30, 40]), ("null", [10, 20, 30, 40])):
            with self.subTest(errors):
                out = fylk.transform_geodataframe(self.frame(), 22, errors=errors)
                self.assertEqual(list(out.index), index)
                self.assertEqual(list(out["value"]), [self.frame()["value"][k] for k in index])
                self.assertEqual(out.geometry[10].coords[0], (good.e, good.n))
                self.assertIsNone(out.geometry[30])
                self.assertTrue(out.geometry[40].is_empty)
                if errors == "null":
                    self.assertIsNone(out.geometry[20])
                    self.assertEqual(out["label"][20], "straddles")

    def test_frames_left_empty_keep_their_kind_columns_and_crs(self):
        # No row at all, or none left after dropping: still a GeoDataFrame
        # with the frame's columns, its geometry column and the target's CRS.
        empty = geopandas.GeoDataFrame({"label": [], "value": []}, geometry=[], crs="EPSG:27391")
        failing = geopandas.GeoDataFrame({"label": ["far"], "value": [1.0]},
                                         geometry=[Point(OUTSIDE)], crs="EPSG:27391")
        for name, frame, errors, rows in (("empty, drop", empty, "drop", 0),
                                          ("empty, null", empty, "null", 0),
                                          ("empty, raise", empty, "raise", 0),
                                          ("every row fails, drop", failing, "drop", 0),
                                          ("every row fails, null", failing, "null", 1)):
            with self.subTest(name):
                out = fylk.transform_geodataframe(frame, "EPSG:25832", errors=errors)
                self.assertIsInstance(out, geopandas.GeoDataFrame)
                self.assertEqual(list(out.columns), ["label", "value", "geometry"])
                self.assertEqual(out.geometry.name, "geometry")
                self.assertEqual(out.crs, pyproj.CRS.from_epsg(25832))
                self.assertEqual(len(out), rows)

    def test_coordinates_not_finite_fail_their_row(self):
        nan, inf = float("nan"), float("inf")
        bad = [("NaN easting", Point(nan, A[1]), 0),
               ("NaN height", Point(z(A, nan)), 0),
               ("infinite northing in a line", LineString([A, (B[0], inf), C]), 1),
               ("NaN in a hole", Polygon([A, B, C, D, A], [HOLE[:2] + [(nan, 50700.0)] + HOLE[3:]]),
                7)]
        good = fylk.Library("old").transform(1, 22, (A[1], A[0]))
        for name, geom, vertex in bad:
            frame = geopandas.GeoDataFrame({"label": ["good", "bad"]}, geometry=[Point(A), geom],
                                           crs="EPSG:27391", index=[10, 20])
            with self.subTest(name):
                dropped = fylk.transform_geodataframe(frame, 22, errors="drop")
                self.assertEqual(list(dropped.index), [10])
                self.assertEqual(dropped.geometry[10].coords[0], (good.e, good.n))
                nulled = fylk.transform_geodataframe(frame, 22, errors="null")
                self.assertEqual(list(nulled.index), [10, 20])
                self.assertIsNone(nulled.geometry[20])
                self.assertEqual(nulled["label"][20], "bad")
                with self.assertRaises(ValueError) as caught:
                    fylk.transform_geodataframe(frame, 22)
                self.assertIn("row 20 (position 1), vertex %d of column 'geometry': coordinates "
                              "must be finite" % vertex, str(caught.exception))

    def test_height_model_failure_is_a_failure(self):
        # Codes 270..273 deliver coordinates computed without the height
        # model: they must not reach the frame either.
        lib = fylk.Library("old", private=True)
        with tempfile.NamedTemporaryFile(suffix=".BIN") as grid:
            grid.write(b"not a height grid" * 8)
            grid.flush()
            lib.set_height_model(grid.name)
            frame = geopandas.GeoDataFrame(geometry=[Point(5.75, 58.45, 10.0)], crs="EPSG:4258")
            self.assertEqual(lib.transform_types(6, 8, (58.45, 5.75, 10.0), errors="keep").code, 273)
            out = fylk.transform_geodataframe(frame, "EPSG:4936", library=lib, errors="null")
        self.assertIsNone(out.geometry.iloc[0])


class BadArguments(unittest.TestCase):
    def test_refused_with_a_clear_message(self):
        mrb = geopandas.GeoDataFrame(geometry=[Point(A)], crs="EPSG:27391")
        cases = [
            # name, frame, keyword arguments, exception, words of the message
            ("a CRS we do not have", mrb.set_crs("EPSG:3857", allow_override=True),
             {"to": 22}, ValueError, "Pseudo-Mercator (EPSG:3857) is none of the county's"),
            ("a target CRS we do not have", mrb, {"to": "EPSG:4326"}, ValueError,
             "WGS 84 (EPSG:4326) is none of the county's"),
            ("no CRS and no from_", geopandas.GeoDataFrame(geometry=[Point(A)]), {"to": 22},
             ValueError, "has no coordinate reference system"),
            ("target zone left to the library", mrb, {"to": (7, 0)}, ValueError,
             "needs its zone or axis"),
            ("unknown Tavi code", mrb, {"to": 99}, ValueError, "unknown Tavi code 99"),
            ("not a CRS", mrb, {"to": "nonsense"}, ValueError, "not a coordinate reference"),
            ("bad errors mode", mrb, {"to": 22, "errors": "keep"}, ValueError,
             "'raise', 'drop' or 'null'"),
            ("not a GeoDataFrame", mrb.drop(columns="geometry"), {"to": 22}, TypeError,
             "expected a GeoDataFrame"),
        ]
        for name, frame, kwargs, exception, words in cases:
            with self.subTest(name):
                with self.assertRaises(exception) as caught:
                    fylk.transform_geodataframe(frame, **kwargs)
                self.assertIn(words, str(caught.exception))


def rebuild(geom, converted):
    """geom with its coordinates taken in order from the iterator converted."""
    if geom.is_empty:
        return geom
    if geom.geom_type in ("Point", "LineString", "LinearRing"):
        return type(geom)([next(converted) for _ in geom.coords])
    if geom.geom_type == "Polygon":
        return Polygon([next(converted) for _ in geom.exterior.coords],
                       [[next(converted) for _ in r.coords] for r in geom.interiors])
    return type(geom)([rebuild(part, converted) for part in geom.geoms])


def row_by_row(lib, frame, errors):
    """MRB 1948 axis 1 -> UTM 32 (Tavi codes 1 -> 22) row by row, vertex by
    vertex through the library's per-point calls: (the rows kept with their
    geometries by column) or the exception raised, as (type, text)."""
    kept = []
    columns = [c for c in frame.columns if c in ("geometry", "second")]
    for position in range(len(frame)):
        row, failure = {}, None
        for column in columns:
            geom = frame[column].iat[position]
            if geom is None or geom.is_empty:
                row[column] = geom
                continue
            coords = coordinates(geom)
            bad = [k for k, c in enumerate(coords) if not all(math.isfinite(v) for v in c)]
            if bad:
                failure = (ValueError, "row %r (position %d), vertex %d of column %r: coordinates "
                           "must be finite" % (frame.index[position], position, bad[0], column))
                break
            out = [lib.transform(1, 22, (c[1], c[0], c[2] if len(c) == 3 else 0.0),
                                 errors="keep") for c in coords]
            failed = [k for k, r in enumerate(out) if r.code > 0]
            if failed:
                failure = (fylk.FylkError, "row %r (position %d), vertex %d of column %r: error "
                           "%d: %s" % (frame.index[position], position, failed[0], column,
                                       out[failed[0]].code, fylk.code_meaning(out[failed[0]].code)))
                break
            row[column] = rebuild(geom, iter([(r.e, r.n, r.h) if len(c) == 3 else (r.e, r.n)
                                              for c, r in zip(coords, out)]))
        if failure and errors == "raise":
            return failure
        if not failure:
            kept.append((frame.index[position], row))
        elif errors == "null":
            kept.append((frame.index[position], {c: None for c in columns}))
    return kept


class SameAsRowByRow(unittest.TestCase):
    """All the vertices of a frame are converted in one call of the batch
    engine and put back; the result is the row-by-row conversion's, row for
    row and bit for bit, the failing rows and the exceptions too, for every
    number of workers."""

    NAN = float("nan")
    SHAPES = [g for _, g in GEOMETRIES] + [
        None, Point(), LineString(), Polygon(),
        LineString([A, OUTSIDE, C]),                              # fails at vertex 1
        LineString([A, (B[0], NAN), OUTSIDE]),                    # not finite before the failure
        Point(z(A, NAN)),                                         # a Z that is not a number
        LineString([z(A, 1.0), z(B, NAN)]),
        Polygon([z(A, 5.0), z(B, 6.0), z(C, 7.0), z(A, 5.0)], [HOLE]),  # a 2D hole in 3D
        MultiPoint([A, z(C, 4.0)]),
        GeometryCollection([Point(A), LineString([z(B, 1.0), z(C, 2.0)])]),
        GeometryCollection([Point(A), Point(OUTSIDE)]),
        MultiPolygon([Polygon([A, B, C, A]), Polygon([C, D, OUTSIDE, C])]),
    ]

    def frame(self, rows):
        shapes = self.SHAPES
        first = [shapes[k % len(shapes)] for k in range(rows)]
        # The second column fails where the first does not, and the other
        # way round: the first failure of a row, by column, decides it.
        second = [shapes[(k * 7 + 3) % len(shapes)] for k in range(rows)]
        return geopandas.GeoDataFrame(
            {"k": range(rows), "second": geopandas.GeoSeries(second, crs="EPSG:27391")},
            geometry=first, crs="EPSG:27391", index=[1000 + 3 * k for k in range(rows)])

    def assert_same(self, out, kept):
        self.assertEqual(list(out.index), [label for label, _ in kept])
        for (label, row), (_, got) in zip(kept, out.iterrows()):
            for column, want in row.items():
                have = got[column]
                if want is None or want.is_empty:  # missing and empty ones as they were
                    self.assertIs(have, want, label)
                    continue
                self.assertEqual(structure(have), structure(want), (label, column))
                self.assertEqual(coordinates(have), coordinates(want), (label, column))

    def test_every_mode_and_worker_count(self):
        lib = fylk.Library("old")
        frame = self.frame(3 * len(self.SHAPES) + 5)
        for errors in ("drop", "null"):
            kept = row_by_row(lib, frame, errors)
            for workers in (1, 3, None):
                with self.subTest(errors=errors, workers=workers):
                    self.assert_same(fylk.transform_geodataframe(frame, 22, errors=errors,
                                                                 workers=workers), kept)
        for rows in range(1, len(self.SHAPES) + 1):  # the first failure of each kind raised
            small = frame.iloc[:rows]
            want = row_by_row(lib, small, "raise")
            with self.subTest(rows=rows):
                if isinstance(want, list):
                    self.assert_same(fylk.transform_geodataframe(small, 22), want)
                    continue
                with self.assertRaises(want[0]) as caught:
                    fylk.transform_geodataframe(small, 22)
                self.assertEqual(str(caught.exception), want[1])

def load_tests(loader, tests, pattern):
    """The examples of fylk.geo, run as written."""
    tests.addTests(doctest.DocTestSuite(fylk.geo))
    return tests


if __name__ == "__main__":
    unittest.main()

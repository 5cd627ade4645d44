"""Tests of the Python module fylk against the libraries of this build.

The module's results are compared with the entry points called through a
minimal ctypes binding of the test's own, so a fault in the module's
argument passing, units or error handling shows as a difference."""

import ctypes
import doctest
import math
import os
import pickle
import struct
import tempfile
import threading
import unittest

import fylk

SOURCE_DIR = os.environ.get("FYLK_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
LIBRARY_DIR = os.environ.get("FYLK_LIBRARY_DIR", os.path.join(SOURCE_DIR, "build"))
GRID = os.path.join(SOURCE_DIR, "data", "LUVREF96.BIN")
EXAMPLE = os.path.join(SOURCE_DIR, "examples", "points-axis1.txt")
BASES = ("old", "renovated")


def example_points():
    points = []
    with open(EXAMPLE) as f:
        for line in f:
            fields = line.split("#")[0].split()
            if fields:
                points.append((fields[0], float(fields[1]), float(fields[2]), float(fields[3])))
    return points


class Raw:
    """TaviTrans and GeoTrans bound by hand, independently of the module."""

    def __init__(self, basis):
        name = "libfylkold.so" if basis == "old" else "libfylkren.so"
        self.dll = ctypes.CDLL(os.path.join(LIBRARY_DIR, name), mode=os.RTLD_LOCAL)

    def tavi(self, from_code, n, e, h, to_code):
        out = [ctypes.c_double() for _ in range(3)]
        err = ctypes.c_int16()
        returned = self.dll._TaviTrans(
            ctypes.byref(ctypes.c_int16(from_code)), ctypes.byref(ctypes.c_double(n)),
            ctypes.byref(ctypes.c_double(e)), ctypes.byref(ctypes.c_double(h)),
            ctypes.byref(ctypes.c_int16(to_code)), *[ctypes.byref(o) for o in out],
            ctypes.byref(err))
        return [o.value for o in out], err.value, returned

    def geo(self, ft, fz, n, e, h, tt, tz):
        out = [ctypes.c_double() for _ in range(3)]
        err, zone = ctypes.c_int16(), ctypes.c_int16(tz)
        self.dll._GeoTrans(
            ctypes.byref(ctypes.c_int16(ft)), ctypes.byref(ctypes.c_int16(fz)),
            ctypes.byref(ctypes.c_double(n)), ctypes.byref(ctypes.c_double(e)),
            ctypes.byref(ctypes.c_double(h)), ctypes.byref(ctypes.c_int16(tt)),
            ctypes.byref(zone), *[ctypes.byref(o) for o in out], ctypes.byref(err))
        return [o.value for o in out], err.value, zone.value


class Loading(unittest.TestCase):
    def test_both_deliverables_identify_themselves(self):
        cases = {"old": ((5, 1), "Fylkesformel for Revaruvo, eldre MRB-grunnlag. Versjon 5.1"),
                 "renovated": ((3, 3), "Transformasjonsbib. for Revaruvo, renovert MRB")}
        for basis, (version, info) in cases.items():
            lib = fylk.Library(basis)
            self.assertEqual(lib.version(), version)
            self.assertEqual(lib.info(), info)
            self.assertEqual(os.path.dirname(lib.path), os.path.normpath(LIBRARY_DIR))

    def test_bad_basis_and_missing_library(self):
        with self.assertRaises(ValueError):
            fylk.Library("new")
        with self.assertRaises(OSError) as caught:
            fylk.Library("old", path="/nonexistent")
        self.assertIn("/nonexistent/libfylkold.so", str(caught.exception))
        # The other deliverable's file is refused by its version.
        with self.assertRaises(OSError) as caught:
            fylk.Library("renovated", path=os.path.join(LIBRARY_DIR, "libfylkold.so"))
        self.assertIn("identifies itself as version 5.1", str(caught.exception))

    def test_folder_with_only_the_soname(self):
        # A runtime installation has libfylkold.so.1 and no development link:
        # the folder's SONAME is loaded, and a folder with neither names both.
        abi = fylk._versions.ABI
        with tempfile.TemporaryDirectory() as folder:
            for basis, name in (("old", "libfylkold.so"), ("renovated", "libfylkren.so")):
                soname = os.path.join(folder, "%s.%s" % (name, abi))
                with open(os.path.join(LIBRARY_DIR, name), "rb") as src, open(soname, "wb") as out:
                    out.write(src.read())
                lib = fylk.Library(basis, path=folder, private=True)
                self.assertEqual(lib.path, soname)
                self.assertEqual(lib.version(), fylk._versions.DELIVERABLES[basis])
            with self.assertRaises(OSError) as caught:
                fylk.Library("old", path=os.path.join(folder, "empty"))
            message = str(caught.exception)
            self.assertIn("empty/libfylkold.so: no such file", message)
            self.assertIn("empty/libfylkold.so.%s: no such file" % abi, message)

    def test_libraries_of_one_copy_share_its_height_model(self):
        # The set-up belongs to the loaded copy: a second Library of the same
        # file sees the first one's grid and does not put the default back.
        if not os.path.isfile(GRID):
            self.skipTest("no data/LUVREF96.BIN")
        with tempfile.TemporaryDirectory() as folder:
            grid = os.path.join(folder, "copy.bin")
            with open(GRID, "rb") as src, open(grid, "wb") as out:
                out.write(src.read())
            a = fylk.Library("old")
            try:
                a.set_height_model(grid)
                b = fylk.Library("old")
                b.transform_types(6, 8, (58.45, 5.75, 50.0))
                b.height_model_value(58.45, 5.75)
                self.assertEqual(a.height_model_file(), grid)
                self.assertEqual(b.height_model_file(), grid)
            finally:
                a.set_height_model(GRID)

    def test_private_copies_keep_their_own_state(self):
        self.assertTrue(os.path.isfile(GRID), "the shipped grid data/LUVREF96.BIN is missing")
        a = fylk.Library("old", private=True)
        b = fylk.Library("old", private=True)
        a.set_height_model(GRID)
        self.assertEqual(a.height_model_file(), GRID)
        self.assertIsNone(b.height_model_file())


class Transform(unittest.TestCase):
    def test_example_file_matches_the_entry_point(self):
        for basis in BASES:
            lib, raw = fylk.Library(basis), Raw(basis)
            points = example_points()
            results = lib.transform(1, 22, [p[1:] for p in points], errors="keep")
            self.assertEqual(len(results), len(points))
            for (name, n, e, h), r in zip(points, results):
                (no, eo, ho), code, returned = raw.tavi(1, n, e, h, 22)
                self.assertEqual(code, returned)
                self.assertEqual(r.code, code, name)
                if 0 < code < 200:
                    self.assertIsNone(r.n)
                    self.assertFalse(r.ok)
                else:
                    self.assertEqual((r.n, r.e, r.h), (no, eo, ho), name)
                    self.assertEqual(r.quality_class, code if code < 0 else None)

    def test_one_point_and_a_sequence_agree(self):
        lib = fylk.Library("old")
        one = lib.transform(53, 1, (466705.373, -48153.626, 100.0))
        many = lib.transform(53, 1, [(466705.373, -48153.626, 100.0), (466705.373, -48153.626)])
        self.assertIsInstance(one, fylk.Result)
        self.assertEqual(many[0], one)
        self.assertEqual((many[1].n, many[1].e, many[1].h), (one.n, one.e, 0.0))
        self.assertEqual(one.code, 0)
        self.assertAlmostEqual(one.n, 466701.658, places=3)
        self.assertEqual(lib.transform(53, 1, []), [])

    def test_angles_in_degrees_or_seconds(self):
        lib = fylk.Library("old")
        r = lib.transform(84, 84, (59.5, 6.25, 3.0))
        self.assertEqual((r.n, r.e, r.h, r.code), (59.5, 6.25, 3.0, 0))
        r = lib.transform(84, 84, (214200.0, 22500.0), angles="sec")
        self.assertEqual((r.n, r.e), (214200.0, 22500.0))
        raw = Raw("old")
        (no, eo, _), code, _ = raw.tavi(84, 59.0 * 3600.0, 6.0 * 3600.0, 0.0, 22)
        for angles, point in (("deg", (59.0, 6.0)), ("sec", (59.0 * 3600.0, 6.0 * 3600.0))):
            r = lib.transform(84, 22, point, angles=angles, errors="keep")
            self.assertEqual(r.code, code)
            if r.ok:
                self.assertEqual((r.n, r.e), (no, eo))

    def test_failures_raise_a_clear_exception(self):
        lib = fylk.Library("renovated")
        with self.assertRaises(fylk.FylkError) as caught:
            lib.transform_types((4, 1), (4, 2), (900000.0, 0.0))
        self.assertEqual(caught.exception.code, 19)
        self.assertIsNone(caught.exception.index)
        self.assertIn("error 19: source coordinates outside the range", str(caught.exception))
        with self.assertRaises(fylk.FylkError) as caught:
            lib.transform_types((4, 1), (4, 2), [(0.0, 0.0), (0.0, -200000.0)])
        self.assertEqual((caught.exception.code, caught.exception.index), (19, 1))
        # Whole after a trip through pickle, as from a Dask worker.
        again = pickle.loads(pickle.dumps(caught.exception))
        self.assertEqual((type(again), again.code, again.index, str(again)),
                         (fylk.FylkError, 19, 1, str(caught.exception)))
        kept = lib.transform_types((4, 1), (4, 2), [(900000.0, 0.0)], errors="keep")
        self.assertEqual(kept[0].code, 19)
        self.assertEqual((kept[0].n, kept[0].e, kept[0].h), (None, None, None))
        self.assertFalse(kept[0].ok)

    def test_bad_arguments(self):
        lib = fylk.Library("old")
        cases = [
            lambda: lib.transform(99, 1, (0.0, 0.0)),
            lambda: lib.transform(1, 1, (0.0,)),
            lambda: lib.transform(1, 1, [(0.0, 0.0, 0.0, 0.0)]),
            lambda: lib.transform(1, 1, (math.nan, 0.0)),
            lambda: lib.transform(1, 1, (0.0, math.inf)),
            # a height that is no number: refused, not sent on to fail as code 19
            lambda: lib.transform(1, 22, (50157.292, -17879.711, math.nan)),
            lambda: lib.transform_types((4, 1), (7, 32), [(50157.292, -17879.711, -math.inf)]),
            lambda: lib.transform(1, 1, [("a", "b")]),
            lambda: lib.transform(1, 1, (0.0, 0.0), angles="rad"),
            lambda: lib.transform(1, 1, (0.0, 0.0), errors="ignore"),
            lambda: lib.transform_types((1, 0), 6, (0.0, 0.0)),
            lambda: lib.transform_types(8, 6, (1.0, 2.0)),  # X, Y and Z needed
        ]
        for k, case in enumerate(cases):
            with self.assertRaises(ValueError, msg=str(k)):
                case()

    def test_values_of_another_kind_are_never_taken_for_others(self):
        # No 16-bit wrap (65568 is not 32, 65536 not the automatic zone), no
        # truncation of 4.5 or 1.9, no bytes read as small integers, no
        # mapping read by its keys.
        lib = fylk.Library("old")
        point = (50157.292, -17879.711, 12.4)
        cases = [
            (TypeError, lambda: lib.transform(1.0, 22, point)),
            (TypeError, lambda: lib.transform(True, 22, point)),
            (ValueError, lambda: lib.transform(65537, 22, point)),
            (TypeError, lambda: lib.transform_types((4.5, 1), 7, point)),
            (TypeError, lambda: lib.transform_types((4, 1.9), 7, point)),
            (ValueError, lambda: lib.transform_types((4, 65537), 7, point)),
            (ValueError, lambda: lib.transform_types((4, 1), (7, 65568), point)),
            (ValueError, lambda: lib.transform_types((4, 1), (7, 65536), point)),
            (TypeError, lambda: lib.transform_types((4, 1, 0), 7, point)),
            (TypeError, lambda: lib.transform(1, 22, b"ab")),
            (TypeError, lambda: lib.transform(1, 22, "ab")),
            (TypeError, lambda: lib.transform(1, 22, {50157.292: 1, -17879.711: 2})),
            (TypeError, lambda: lib.transform(1, 22, {50157.292, -17879.711})),
            (TypeError, lambda: lib.transform(1, 22, [b"ab", point])),
            (TypeError, lambda: lib.transform(1, 22, 50157.292)),
            (ValueError, lambda: lib.transform(1, 22, [(True, 2.0)])),
            (ValueError, lambda: lib.transform(1, 22, [("50157.292", "-17879.711")])),
            (TypeError, lambda: lib.convergence_scale("mrb", 1.5, 59.0, 6.0)),
        ]
        for k, (error, case) in enumerate(cases):
            with self.assertRaises(error, msg=str(k)):
                case()
        # Integers of other kinds, and lists, are taken as they are.
        self.assertEqual(lib.transform_types([4, 1], (7, 32), list(point)).code, 0)

    def test_system_types_match_the_entry_point(self):
        # The module sets the shipped height model on the shared copy before
        # its first road through type 8; the raw calls use that copy too.
        sources = [((4, 1), (111298.138, -2979.831, 120.5)), ((6, 0), (59.0, 6.0, 120.5)),
                   ((10, 1), (111300.0, -2980.0, 120.5)), ((7, 32), (6543920.334, 327680.036, 0)),
                   ((8, 0), (3328620.816, 334924.299, 5412256.366))]
        targets = [(7, 0), (7, 33), (4, 0), (6, 0), (5, 0), (10, 0), (10, -1), (3, 32), (8, 0)]
        for basis in BASES:
            lib, raw = fylk.Library(basis), Raw(basis)
            for (ft, fz), point in sources:
                for tt, tz in targets:
                    r = lib.transform_types((ft, fz), (tt, tz), point, errors="keep")
                    scale_in = 3600.0 if ft in (2, 5, 6) else 1.0
                    scale_out = 3600.0 if tt in (2, 5, 6) else 1.0
                    (no, eo, ho), code, zone = raw.geo(ft, fz, point[0] * scale_in,
                                                       point[1] * scale_in, point[2], tt, tz)
                    pair = (basis, ft, fz, tt, tz)
                    self.assertEqual(r.code, code, pair)
                    self.assertEqual(r.zone, zone, pair)
                    if not 0 < code < 200:
                        self.assertEqual((r.n, r.e, r.h), (no / scale_out, eo / scale_out, ho),
                                         pair)

    def test_common_points_of_fylkold(self):
        # The 20 common points of the collocation, through TaviTrans2 and
        # GeoTrans2 alike: the same count and the same names in the same order.
        lib = fylk.Library("old")
        name, n, e, h = example_points()[5]
        r = lib.transform(1, 22, (n, e, h), common_points=True, errors="keep")
        plain = lib.transform(1, 22, (n, e, h), errors="keep")
        self.assertEqual(r[:4], plain[:4])
        self.assertEqual(r.count, 20, name)
        self.assertEqual(len(r.names), 20)
        self.assertTrue(all(len(x) == 8 and x[0] in "ABC" and x[3] == "T" for x in r.names),
                        r.names)
        self.assertEqual(len(set(r.names)), 20)
        typed = lib.transform_types((4, 1), (7, 32), (n, e, h), common_points=True)
        self.assertEqual(typed[:4], r[:4])
        self.assertEqual((typed.count, typed.names), (r.count, r.names))
        local = lib.transform(53, 1, (466705.373, -48153.626), common_points=True)
        self.assertIsNone(local.count, "the road 53 -> 1 does not pass the county formula")

    def test_calls_from_threads_are_serialised(self):
        lib = fylk.Library("old")
        expected = lib.transform(53, 1, (466705.373, -48153.626, 100.0))
        results = []

        def work():
            for _ in range(200):
                results.append(lib.transform(53, 1, (466705.373, -48153.626, 100.0)))

        threads = [threading.Thread(target=work) for _ in range(4)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(len(results), 800)
        self.assertTrue(all(r == expected for r in results))


def geocentric(lat, lon, h):
    """EUREF89 (GRS80) geocentric X, Y, Z of a latitude, longitude in degrees
    and an ellipsoidal height: the closed form, independent of the library."""
    a, f = 6378137.0, 1 / 298.257222101
    e2 = f * (2 - f)
    p, l = math.radians(lat), math.radians(lon)
    n = a / math.sqrt(1 - e2 * math.sin(p) ** 2)
    return ((n + h) * math.cos(p) * math.cos(l), (n + h) * math.cos(p) * math.sin(l),
            (n * (1 - e2) + h) * math.sin(p))


class GeocentricWithHeightModel(unittest.TestCase):
    """The road to and from EUREF89 geocentric coordinates adds the height
    model's value to the height; when the lookup fails the coordinates are
    still delivered, computed with a value of 0, under 270, 271 or 273."""

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        # A header of the shipped grid's extent without a single grid record.
        cls.short = os.path.join(cls.dir.name, "short.bin")
        with open(cls.short, "wb") as f:
            f.write(struct.pack("<i6d3i", 777, 57.0, 64.0, 3.0, 13.0, 0.25, 0.25, 0, 0, 0))
        cls.bad = os.path.join(cls.dir.name, "bad.bin")
        with open(cls.bad, "w") as f:
            f.write("not a height grid\n" * 8)

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def test_codes_and_coordinates(self):
        inside, outside = (58.450784632, 5.745736618, 50.0), (56.5, 13.5, 10.0)
        cases = [(GRID, inside, 0), (GRID, outside, 271), (self.short, inside, 270),
                 (self.short, outside, 271), (self.bad, inside, 273)]
        for basis in BASES:
            lib = fylk.Library(basis, private=True)
            for grid, point, code in cases:
                with self.subTest(basis=basis, grid=os.path.basename(grid), point=point):
                    lib.set_height_model(grid)
                    value = lib.height_model_value(point[0], point[1]) if code == 0 else 0.0
                    if code == 0:
                        self.assertAlmostEqual(value, 43.4536, places=4)
                    r = lib.transform_types(6, 8, point, errors="keep")
                    self.assertEqual(r.code, code)
                    self.assertEqual(r.ok, code == 0)
                    expected = geocentric(point[0], point[1], point[2] + value)
                    for got, want in zip((r.n, r.e, r.h), expected):
                        self.assertLess(abs(got - want), 0.001)
                    if code:
                        with self.assertRaises(fylk.FylkError) as caught:
                            lib.transform_types(6, 8, point)
                        self.assertEqual(caught.exception.code, code)
                        self.assertEqual(caught.exception.result[:3], r[:3])
                    back = lib.transform_types(8, 6, expected, errors="keep")
                    self.assertEqual(back.code, code)
                    self.assertLess(abs(back.n - point[0]), 1e-8)
                    self.assertLess(abs(back.e - point[1]), 1e-8)
                    self.assertLess(abs(back.h - point[2]), 0.001)


class Services(unittest.TestCase):
    def setUp(self):
        self.lib = fylk.Library("old")
        self.raw = Raw("old").dll

    def test_axis_and_zone(self):
        for lon in (-5.0, -3.5, -2.0, 0.0, 0.5, 20.0):
            for neighbour in (False, True):
                axis = ctypes.c_int32(-1 if neighbour else 0)
                zone = ctypes.c_int32(-1 if neighbour else 0)
                rad = ctypes.c_double(math.radians(lon))
                self.raw._FinnAkse(ctypes.byref(rad), ctypes.byref(axis))
                self.raw._FinnSone(ctypes.byref(rad), ctypes.byref(zone))
                self.assertEqual(self.lib.find_axis(lon, neighbour), axis.value)
                self.assertEqual(self.lib.find_zone(lon, neighbour), zone.value)
        self.assertEqual(self.lib.find_axis(-5.0), 1)
        self.assertEqual(self.lib.find_zone(6.0), 32)

    def test_split_angle(self):
        self.assertEqual(self.lib.split_angle(10 * 3600 + 5 * 60 + 30.5), (10, 5, 30.5))
        d, m, s = self.lib.split_angle(-(3600 + 2 * 60 + 5.5))
        self.assertEqual((d, m), (-1, -2))
        self.assertAlmostEqual(s, -5.5, places=12)

    def test_convergence_scale(self):
        conv, scale = self.lib.convergence_scale("euref89", 32, 59.0, 9.0)
        self.assertAlmostEqual(conv, 0.0, places=8)
        self.assertAlmostEqual(scale, -400.0, places=6)
        conv, _ = self.lib.convergence_scale("mrb", 1, 59.0, 7.0)
        self.assertGreater(conv, 0.0, "east of the central meridian")
        for bad in (("utm", 32), ("mrb", 9), ("ed50", 40)):
            with self.assertRaises(ValueError):
                self.lib.convergence_scale(bad[0], bad[1], 59.0, 6.0)

    def test_map_sheet_and_county_area(self):
        sheet = self.lib.map_sheet(59.1, 5.9)
        self.assertGreaterEqual(sheet.status, 0)
        self.assertEqual(self.lib.map_sheet(40.0, 6.0), fylk.MapSheet(None, None, -1))
        self.assertTrue(self.lib.inside_county(59.0, 6.0))
        self.assertFalse(self.lib.inside_county(61.0, 6.0))
        polygon = self.lib.county_polygon()
        self.assertEqual(len(polygon), 7)
        self.assertEqual(polygon[0], polygon[-1])
        self.assertAlmostEqual(polygon[0][0], 57.758, places=4)

    def test_height_model(self):
        self.assertTrue(os.path.isfile(GRID), "the shipped grid data/LUVREF96.BIN is missing")
        # Before any set-up the lookup finds the shipped grid, as
        # transform_types does.
        fresh = fylk.Library("old", private=True)
        first = fresh.height_model_value(59.0, 6.0)
        self.assertEqual(fresh.height_model_file(), os.path.normpath(GRID))
        lib = fylk.Library("old", private=True)
        with self.assertRaises(fylk.FylkError) as caught:
            lib.set_height_model("/nonexistent/grid.bin")
        self.assertEqual(caught.exception.code, 5)
        with self.assertRaises(fylk.FylkError) as caught:
            lib.height_model_value(59.0, 6.0)
        self.assertEqual(caught.exception.code, 73)
        lib.set_height_model(GRID)
        value = lib.height_model_value(59.0, 6.0)
        self.assertTrue(20.0 < value < 60.0, value)
        self.assertEqual(first, value)
        self.assertEqual(fylk.Library("old", private=True).use_default_height_model(),
                         os.path.normpath(GRID))
        # A name with a blank is given back whole, as the lookups use it.
        with tempfile.TemporaryDirectory() as folder:
            spaced = os.path.join(folder, "my grid.bin")
            with open(GRID, "rb") as src, open(spaced, "wb") as out:
                out.write(src.read())
            lib.set_height_model(spaced)
            self.assertEqual(lib.height_model_file(), spaced)
            self.assertEqual(lib.height_model_value(59.0, 6.0), value)

    def test_extra_points_and_listing(self):
        lib = fylk.Library("old", private=True)
        with self.assertRaises(fylk.FylkError) as caught:
            lib.use_extra_points("/nonexistent/points.txt")
        self.assertEqual(caught.exception.code, 5)
        with self.assertRaises(ValueError):
            lib.use_extra_points(EXAMPLE, mode="merge")
        lib.extra_points_off()
        with tempfile.TemporaryDirectory() as folder:
            extra = os.path.join(folder, "extra.txt")
            with open(extra, "w") as f:
                f.write("EU89-UTM(Sone-32),NGO(Akse-1),P,N,E\n"
                        "X1        6483496.700    310112.600     50157.292    -17879.711\n"
                        "X2        6548842.300    344883.300    116969.672     13987.750\n"
                        "X3        6614964.400    364492.800    183903.487     30657.606\n")
            point = example_points()[0][1:]
            plain = lib.transform(1, 22, point)
            lib.use_extra_points(extra, "replace")
            alone = lib.transform(1, 22, point, common_points=True)
            self.assertEqual(set(alone.names), {"X1", "X2", "X3"})
            self.assertNotEqual((alone.n, alone.e), (plain.n, plain.e))
            lib.extra_points_off()
            self.assertEqual(lib.transform(1, 22, point), plain)
            bad = os.path.join(folder, "bad.txt")
            with open(bad, "w") as f:
                f.write("no zone or axis here, P,N,E\n")
            with self.assertRaises(fylk.FylkError) as caught:
                lib.use_extra_points(bad)
            self.assertEqual(caught.exception.code, 65)
            # A northing typed 1e300 is no point of the county: refused, and
            # the built-in points stay in force, per point and in arrays.
            with open(bad, "w") as f:
                f.write("EU89-UTM(Sone-32),NGO(Akse-1),P,N,E\n"
                        "X1        6483496.700    310112.600     50157.292    -17879.711\n"
                        "X2        1e300          344883.300    116969.672     13987.750\n")
            with self.assertRaises(fylk.FylkError) as caught:
                lib.use_extra_points(bad, "replace")
            self.assertEqual(caught.exception.code, 65)
            self.assertIn("no position in or near the county", str(caught.exception))
            self.assertEqual(lib.transform(1, 22, point), plain)

            listing = os.path.join(folder, "points.txt")
            lib.write_common_points(listing)
            with open(listing) as f:
                lines = f.read().splitlines()
            self.assertEqual(len(lines), 800)
            self.assertTrue(lines[2].startswith("C40T0242"))
        with self.assertRaises(NotImplementedError):
            fylk.Library("renovated").write_common_points("x.txt")


def load_tests(loader, tests, pattern):
    """The examples of help(fylk) and of fylk.epsg, run as written."""
    for module in (fylk, fylk.epsg):
        tests.addTests(doctest.DocTestSuite(module))
    return tests


if __name__ == "__main__":
    unittest.main()

"""The second readings as the oracle of table tests through the loaded
libraries: on the branch points of cases.py and fylkren_points.py, and on a
seeded random sweep of every road, each library must give the code, class,
zone and axis that the reading predicts, and coordinates within a
millimetre of it (the readings project by the closed form, the libraries by
their series: 0.5 mm at most inside the series' domain; 25 mm are allowed for
the automatic axis from MRB 1948 geographic more than 6 degrees from the
chosen axis's meridian, where axis 3 stands for the eastern axes and the
series is far outside its domain).

The libraries are called through the Python module (python/fylk) in the
library's own units (angles="sec"), FinnAkse, FinnSone and finomr through
ctypes on the same loaded copies (their branch points lie a few units in
the last place apart, which degrees would not keep).
"""

import ctypes
import math
import os
import random
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.environ.get("FYLK_SOURCE_DIR", os.path.join(HERE, "..", ".."))
BUILD = os.environ.get("FYLK_LIBRARY_DIR", os.path.join(SOURCE, "build"))
sys.path.insert(0, os.path.join(os.path.abspath(SOURCE), "python"))

import fylk  # noqa: E402

from second_reading import cases, county_edge, fylkren, fylkren_points, national, zones  # noqa: E402

RAD_PER_SEC = 4.848136811097625e-06
METRES_PER_SEC = 30.87  # of latitude; longitudes are scaled by cos(lat)
MM = 0.001
FAR_AXIS_MM = 0.025
SWEEP = 400  # random points per road


def plane(a, b):
    return math.hypot(a[0] - b[0], a[1] - b[1])


def ground(a, b, lat_s):
    """Metres between two geographic positions in seconds of arc."""
    return math.hypot(a[0] - b[0], (a[1] - b[1]) * math.cos(lat_s * RAD_PER_SEC)) * METRES_PER_SEC


class Libraries:
    def __init__(self):
        self.module = {b: fylk.Library(b, path=BUILD) for b in ("old", "renovated")}
        self.dll = {b: ctypes.CDLL(lib.path, mode=os.RTLD_LOCAL) for b, lib in self.module.items()}
        for lib in self.module.values():
            lib.extra_points_off()

    def tavi(self, basis, source, n, e, target):
        r = self.module[basis].transform(source, target, (n, e), angles="sec", errors="keep")
        return r.n, r.e, r.code

    def geo(self, basis, source, target, n, e):
        r = self.module[basis].transform_types(source, target, (n, e), angles="sec", errors="keep")
        return r.n, r.e, r.zone, r.code

    def finn_akse(self, lon, axis):
        a = ctypes.c_int32(axis)
        self.dll["old"]._FinnAkse(ctypes.byref(ctypes.c_double(lon)), ctypes.byref(a))
        return a.value

    def finn_sone(self, lon, zone):
        z = ctypes.c_int32(zone)
        self.dll["old"]._FinnSone(ctypes.byref(ctypes.c_double(lon)), ctypes.byref(z))
        return z.value

    def finomr(self, basis, lat, lon):
        inside = ctypes.c_int32()
        self.dll[basis]._finomr(ctypes.byref(ctypes.c_double(lat)),
                                ctypes.byref(ctypes.c_double(lon)), ctypes.byref(inside))
        return inside.value


LIBS = None


def setUpModule():
    global LIBS
    LIBS = Libraries()


class NationalFormula(unittest.TestCase):
    """MRB 1948 axes <-> ED50 UTM: polynomials, cells, inverse similarity,
    automatic axis, errors 10, 19, 41..43 (fylkold and fylkren alike)."""

    def axis_to_utm(self, label, axis, x, y):
        pred = national.axis_to_ed50_utm(axis, x, y)
        if pred is None:
            return
        for basis in ("old", "renovated"):
            with self.subTest(label, basis=basis):
                got = LIBS.tavi(basis, axis, x, y, national.ZONE[axis])
                self.assertEqual(got[2], pred[2])
                if pred[2] == 0:
                    self.assertLess(plane(pred, got), MM)

    def utm_to_axis(self, label, zone, x, y, axis):
        pred = national.ed50_utm_to_axis(zone, x, y, axis)
        if pred is None:
            return
        with self.subTest(label):
            if axis:
                n, e, code = LIBS.tavi("old", zone, x, y, axis)
                got = (n, e, axis, code)
            else:
                got = LIBS.geo("old", (3, zone), (4, 0), x, y)
            self.assertEqual(got[3], pred[3])
            if pred[3] == 0:
                self.assertEqual(got[2], pred[2])
                self.assertLess(plane(pred, got), MM)

    def test_branch_points(self):
        for road, label, args in cases.national_cases():
            if road == "axis->utm":
                self.axis_to_utm(label, *args)
            else:
                self.utm_to_axis(label, *args)

    def test_random_points(self):
        rnd = random.Random(1948)
        for _ in range(SWEEP):
            axis, x, y = cases.random_axis_point(rnd)
            self.axis_to_utm("random axis %d (%.3f, %.3f)" % (axis, x, y), axis, x, y)
            x, y, axis = cases.random_zone32_point(rnd)
            self.utm_to_axis("random zone 32 (%.3f, %.3f) axis %d" % (x, y, axis), 32, x, y, axis)


class CountyEdges(unittest.TestCase):
    """The area test and the approximate positions it is made on: the codes of
    EUREF89 -> ED50 (90, 19), EUREF89 -> MRB 1948 (19) and ED50 -> EUREF89
    on both sides of every edge, in both deliverables."""

    def check(self, road, label, lat_s, lon_s, basis):
        variant = "old" if basis == "old" else "ren"
        if road == "euref->ed50":
            pred = county_edge.euref_to_ed50_code(lat_s, lon_s, variant)
            got = LIBS.tavi(basis, 84, lat_s, lon_s, 50)[2]
        elif road == "euref->mrb":
            pred = county_edge.euref_to_mrb_code(lat_s, lon_s, variant)
            got = LIBS.tavi(basis, 84, lat_s, lon_s, 9)[2]
        else:
            pred = county_edge.ed50_to_euref_code(lat_s, lon_s)
            got = LIBS.tavi(basis, 50, lat_s, lon_s, 84)[2]
        if pred is None:
            return
        with self.subTest(label, road=road, basis=basis):
            self.assertEqual(max(got, 0), pred)  # a quality class is a delivered result

    def test_branch_points(self):
        for road, label, (lat_s, lon_s) in cases.county_edge_cases():
            for basis in ("old", "renovated"):
                variant = "old" if basis == "old" else "ren"
                if road == "euref->ed50" and label.endswith(")") and \
                        not label.endswith("(%s)" % variant):
                    continue
                if road.startswith("euref->mrb") and not road.endswith(variant):
                    continue
                self.check(road.split()[0], label, lat_s, lon_s, basis)

    def test_area_test(self):
        for _, label, (lat, lon) in cases.area_cases():
            for basis in ("old", "renovated"):
                with self.subTest(label, basis=basis):
                    self.assertEqual(LIBS.finomr(basis, lat, lon), county_edge.area_test(lat, lon))

    def test_random_points(self):
        rnd = random.Random(1949)
        for _ in range(SWEEP):
            lat_s, lon_s = rnd.uniform(57.6, 60.1) * 3600, rnd.uniform(4.0, 7.7) * 3600
            label = "random %.6f %.6f" % (lat_s / 3600, lon_s / 3600)
            for basis in ("old", "renovated"):
                for road in ("euref->ed50", "euref->mrb", "ed50->euref"):
                    self.check(road, label, lat_s, lon_s, basis)


class RenovatedCountyFormula(unittest.TestCase):
    """fylkren's window search, sectors, plane fits, variance and every class,
    the coincidence rule and the approximate shift, both directions."""

    def check(self, direction, lat, lon, label):
        if direction == 0:
            lat_s, lon_s = lat * 3600.0, (math.radians(lon) - fylkren.OSLO) * fylkren.ARCSEC
            pred = fylkren.tavi_mrb_to_euref(lat_s, lon_s)
            got = LIBS.tavi("renovated", 9, lat_s, lon_s, 84)
        else:
            lat_s, lon_s = lat * 3600.0, lon * 3600.0
            pred = fylkren.tavi_euref_to_mrb(lat_s, lon_s)
            got = LIBS.tavi("renovated", 84, lat_s, lon_s, 9)
        if pred[2] is None:  # a case the design leaves open
            return got[2]
        with self.subTest(label, direction=direction):
            self.assertEqual(got[2], pred[2], "class (reading: %s)" % (pred[3],))
            if pred[0] is not None and got[2] <= 0:
                self.assertLess(ground(pred, got, lat_s), MM)
        return got[2]

    def test_points_of_every_class(self):
        classes = {self.check(direction, lat, lon, "%.4f %.4f (%s)" % (lat, lon, note))
                   for direction, lat, lon, note in fylkren_points.POINTS}
        self.assertLessEqual(set(range(-7, 0)) | set(range(-17, -10)), classes,
                             "the points reach every class")

    def test_random_points(self):
        rnd = random.Random(1950)
        for _ in range(SWEEP):
            lat, lon = rnd.uniform(57.7, 60.0), rnd.uniform(4.1, 7.6)
            for direction in (0, 1):
                self.check(direction, lat, lon, "random %.6f %.6f" % (lat, lon))


class Zones(unittest.TestCase):
    """FinnAkse, FinnSone, the local plane system's axis, the automatic UTM
    zone (widened zone 32, zones north of 72 N) and the automatic national
    axis in both directions (limits 125 and 130, errors 96 and 76, axis 3 in
    the south)."""

    def check(self, road, label, args):
        with self.subTest(label, road=road):
            if road == "FinnAkse":
                self.assertEqual(LIBS.finn_akse(*args), zones.finn_akse(*args))
            elif road == "FinnSone":
                self.assertEqual(LIBS.finn_sone(*args), zones.finn_sone(*args))
            elif road == "auto utm":
                lat_s, lon_s = args
                for k, (source, target) in ((3, (6, 7)), (2, (2, 3))):
                    px, py, pz = zones.geo_to_utm_auto(k, lat_s * RAD_PER_SEC, lon_s * RAD_PER_SEC)
                    n, e, z, code = LIBS.geo("old", (source, 0), (target, 0), lat_s, lon_s)
                    self.assertEqual((z, code), (pz, 0), "%d -> %d" % (source, target))
                    self.assertLess(plane((px, py), (n, e)), MM)
                county = LIBS.geo("old", (5, 0), (10, 0), lat_s, lon_s)[2]
                self.assertEqual(county, zones.county_axis(lon_s * RAD_PER_SEC, 0))
            elif road == "mrb geo->axis":
                lat_s, lon_s = args
                px, py, pa, perr = zones.mrb_geographic_to_axis_auto(
                    lat_s * RAD_PER_SEC, lon_s * RAD_PER_SEC + fylkren.OSLO)
                n, e, a, code = LIBS.geo("old", (5, 0), (4, 0), lat_s, lon_s)
                self.assertEqual(code, perr)
                if perr == 0:
                    self.assertEqual(a, pa)
                    meridian = zones.AXIS_CM[pa - 1]
                    far = abs(lon_s * RAD_PER_SEC - meridian) > math.radians(6)
                    self.assertLess(plane((px, py), (n, e)), FAR_AXIS_MM if far else MM)
            else:
                axis, x, y = args
                px, py, pa, perr = zones.axis_to_axis_auto(axis, x, y)
                n, e, a, code = LIBS.geo("old", (4, axis), (4, 0), x, y)
                self.assertEqual(code, perr)
                if perr == 0:
                    self.assertEqual(a, pa)
                    self.assertLess(plane((px, py), (n, e)), MM)

    def test_branch_points(self):
        for road, label, args in cases.zone_cases():
            self.check(road, label, args)

    def test_random_points(self):
        rnd = random.Random(1951)
        for _ in range(SWEEP):
            lon = rnd.uniform(-0.3, 0.7)
            self.check("FinnAkse", "random %.17g" % lon, (lon, rnd.choice((0, -1))))
            self.check("FinnSone", "random %.17g" % lon, (lon, rnd.choice((0, -1))))
            lat_s, lon_s = rnd.uniform(54, 75) * 3600, rnd.uniform(-4, 41) * 3600
            self.check("auto utm", "random %.6f %.6f" % (lat_s / 3600, lon_s / 3600),
                       (lat_s, lon_s))
            lat_s, lon_s = rnd.uniform(57.3, 71.6) * 3600, rnd.uniform(-6.0, 23.0) * 3600
            self.check("mrb geo->axis", "random %.6f %.6f" % (lat_s / 3600, lon_s / 3600),
                       (lat_s, lon_s))
            axis = rnd.randint(1, 8)
            n0, n1, e0, e1 = national.AXIS_RANGE[axis]
            x, y = rnd.uniform(n0, n1), rnd.uniform(max(e0, -200000), min(e1, 200000))
            self.check("axis->axis", "random axis %d (%.3f, %.3f)" % (axis, x, y), (axis, x, y))


if __name__ == "__main__":
    unittest.main()

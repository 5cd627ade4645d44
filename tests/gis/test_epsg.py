"""The EPSG identities of python/fylk/epsg.txt against PROJ.

Our systems are described here from the library's own constants (ellipsoids,
the Oslo meridian, the grids of the MRB 1948 axes and of UTM).  Every EPSG
system of the same datum whose definition equals one of them is looked up in
PROJ's database, so the table can neither hold a wrong code nor miss one;
each code is then asked of PROJ itself (pyproj) for its ellipsoid, prime
meridian, projection parameters and axis order; and the converter and the
Python module must take every code as the system it names.
"""

import math
import os
import re
import sqlite3
import subprocess
import unittest

import pyproj

import fylk

FYLKTRANS = os.environ["FYLKTRANS"]
SOURCE_DIR = os.environ["FYLK_SOURCE_DIR"]

OSLO_DEG = 10 + 43 / 60 + 22.5 / 3600  # the Oslo meridian, east of Greenwich
# Ellipsoids of the library: a and 1/f (Bessel, International 1924, GRS80).
BESSEL, INTERNATIONAL, GRS80 = (6377492.0176, 299.1528129), (6378388.0, 297.0), \
    (6378137.0, 298.257222101)
# Central meridians of the MRB 1948 axes, in 10' units from Oslo.
AXIS_MERIDIANS = {1: -28, 2: -14, 3: 0, 4: 15, 5: 37, 6: 61, 7: 85, 8: 110}

# The datums, by their EPSG codes: MRB 1948 counted from Oslo, ED50, EUREF89.
DATUMS = {"MRB 1948": "6817", "ED50": "6230", "EUREF89": "6258"}


def our_systems():
    """(type, zone) -> definition of the system as the library computes it."""
    systems = {}
    for axis, tens in AXIS_MERIDIANS.items():
        systems[(4, axis)] = dict(datum="MRB 1948", ellipsoid=BESSEL, pm=OSLO_DEG,
                                  kind="projected", tm=(58.0, tens / 6.0, 1.0, 0.0, 0.0))
    systems[(5, 0)] = dict(datum="MRB 1948", ellipsoid=BESSEL, pm=OSLO_DEG, kind="geographic")
    for zone in range(31, 37):
        utm = (0.0, (zone - 31) * 6 + 3.0, 0.9996, 500000.0, 0.0)
        systems[(3, zone)] = dict(datum="ED50", ellipsoid=INTERNATIONAL, pm=0.0,
                                  kind="projected", tm=utm)
        systems[(7, zone)] = dict(datum="EUREF89", ellipsoid=GRS80, pm=0.0,
                                  kind="projected", tm=utm)
    systems[(2, 0)] = dict(datum="ED50", ellipsoid=INTERNATIONAL, pm=0.0, kind="geographic")
    systems[(6, 0)] = dict(datum="EUREF89", ellipsoid=GRS80, pm=0.0, kind="geographic")
    systems[(8, 0)] = dict(datum="EUREF89", ellipsoid=GRS80, pm=0.0, kind="geocentric")
    return systems


def same_ellipsoid(a, rf, ellipsoid):
    # The library stores Bessel's a and 1/f with one digit fewer or more
    # than the registry: 0.4 mm and 1e-7.
    return abs(a - ellipsoid[0]) < 1e-3 and abs(rf - ellipsoid[1]) < 1e-6


def degrees(value, unit):
    """An angle of PROJ's database in degrees (unit 9110 is sexagesimal DDD.MMSSsss)."""
    if str(unit) != "9110":
        return value
    sign, value = (-1 if value < 0 else 1), abs(value)
    whole = int(value)
    minutes = int(round((value - whole) * 100, 6))
    seconds = ((value - whole) * 100 - minutes) * 100
    return sign * (whole + minutes / 60 + seconds / 3600)


AXES = {("north", "east"): "NE", ("east", "north"): "EN",
        ("geocentricX", "geocentricY", "geocentricZ"): "XYZ"}
TM_PARAMETERS = ("8801", "8802", "8805", "8806", "8807")  # lat0, lon0, k0, FE, FN


class Database:
    """Reads PROJ's database (proj.db) directly."""

    def __init__(self):
        self.db = sqlite3.connect(os.path.join(pyproj.datadir.get_data_dir(), "proj.db"))

    def axes(self, cs_auth, cs_code):
        rows = self.db.execute(
            "SELECT orientation FROM axis WHERE coordinate_system_auth_name = ? AND "
            "coordinate_system_code = ? ORDER BY coordinate_system_order", (cs_auth, cs_code))
        return AXES.get(tuple(r[0] for r in rows), "other")

    def geodetic(self, datum):
        """Non-deprecated EPSG geodetic systems of a datum with their ellipsoid and
        prime meridian: (code, type, axes, a, 1/f, pm)."""
        return self.db.execute(
            "SELECT g.code, g.type, g.coordinate_system_auth_name, g.coordinate_system_code, "
            "e.semi_major_axis, e.inv_flattening, pm.longitude, pm.uom_code "
            "FROM geodetic_crs g "
            "JOIN geodetic_datum d ON g.datum_auth_name = d.auth_name AND g.datum_code = d.code "
            "JOIN ellipsoid e ON d.ellipsoid_auth_name = e.auth_name "
            "  AND d.ellipsoid_code = e.code "
            "JOIN prime_meridian pm ON d.prime_meridian_auth_name = pm.auth_name "
            "  AND d.prime_meridian_code = pm.code "
            "WHERE g.auth_name = 'EPSG' AND g.deprecated = 0 AND d.auth_name = 'EPSG' "
            "AND d.code = ?", (datum,)).fetchall()

    def projected(self, geodetic_code):
        """Non-deprecated EPSG transverse Mercator systems on a geodetic system:
        (code, axes, {parameter code: value})."""
        found = []
        for row in self.db.execute(
                "SELECT p.code, p.coordinate_system_auth_name, p.coordinate_system_code, "
                "c.method_code, "
                + ", ".join("c.param%d_code, c.param%d_value, c.param%d_uom_code" % (k, k, k)
                            for k in range(1, 6)) +
                " FROM projected_crs p JOIN conversion_table c "
                "ON p.conversion_auth_name = c.auth_name AND p.conversion_code = c.code "
                "WHERE p.auth_name = 'EPSG' AND p.deprecated = 0 "
                "AND p.geodetic_crs_auth_name = 'EPSG' AND p.geodetic_crs_code = ?",
                (geodetic_code,)):
            if str(row[3]) != "9807":  # transverse Mercator
                continue
            parameters = {str(row[4 + 3 * k]): degrees(row[5 + 3 * k], row[6 + 3 * k])
                          for k in range(5)}
            found.append((int(row[0]), self.axes(row[1], row[2]), parameters))
        return found


def search(database, definition):
    """Every EPSG system of PROJ's database with this definition: {code: axes}."""
    found = {}
    for code, kind, cs_auth, cs_code, a, rf, pm, pm_unit in database.geodetic(
            DATUMS[definition["datum"]]):
        if not same_ellipsoid(a, rf, definition["ellipsoid"]):
            continue
        if abs(degrees(pm, pm_unit) - definition["pm"]) > 1e-9:
            continue
        if definition["kind"] == "geographic" and kind == "geographic 2D":
            found[int(code)] = database.axes(cs_auth, cs_code)
        elif definition["kind"] == "geocentric" and kind == "geocentric":
            found[int(code)] = database.axes(cs_auth, cs_code)
        elif definition["kind"] == "projected" and kind == "geographic 2D":
            for p_code, axes, parameters in database.projected(code):
                values = tuple(parameters.get(k) for k in TM_PARAMETERS)
                if None not in values and all(
                        math.isclose(v, w, abs_tol=1e-9) for v, w in zip(values, definition["tm"])):
                    found[p_code] = axes
    return found


class TableAgainstProjDatabase(unittest.TestCase):
    def test_every_system_has_exactly_the_codes_of_its_definition(self):
        database = Database()
        for (typ, zone), definition in our_systems().items():
            with self.subTest(type=typ, zone=zone):
                found = search(database, definition)
                ours = {row.epsg: row.axes for row in fylk.EPSG.values()
                        if (row.type, row.zone) == (typ, zone)}
                self.assertTrue(found, "PROJ has no system of this definition")
                self.assertEqual(ours, found)
                mains = [row for row in fylk.EPSG.values()
                         if (row.type, row.zone) == (typ, zone) and row.main]
                self.assertEqual(len(mains), 1, "one code is written for each system")

    def test_rows_name_systems_of_ours_with_their_tavi_codes(self):
        tavi = {**{k: (4, k) for k in range(1, 9)}, 9: (5, 0), 50: (2, 0), 84: (6, 0),
                **{z - 10: (7, z) for z in range(31, 37)}, **{z: (3, z) for z in range(31, 37)}}
        systems = our_systems()
        for row in fylk.EPSG.values():
            with self.subTest(epsg=row.epsg):
                self.assertIn((row.type, row.zone), systems)
                expected = [code for code, tz in tavi.items() if tz == (row.type, row.zone)]
                self.assertEqual([row.tavi] if row.tavi is not None else [], expected)


class TableAgainstProj(unittest.TestCase):
    """Each code as PROJ itself defines it."""

    def test_definitions(self):
        systems = our_systems()
        for row in fylk.EPSG.values():
            definition = systems[(row.type, row.zone)]
            with self.subTest(epsg=row.epsg):
                crs = pyproj.CRS.from_epsg(row.epsg)
                ellipsoid = crs.ellipsoid
                self.assertTrue(same_ellipsoid(ellipsoid.semi_major_metre,
                                               ellipsoid.inverse_flattening,
                                               definition["ellipsoid"]))
                self.assertAlmostEqual(crs.prime_meridian.longitude, definition["pm"], places=9)
                directions = tuple(axis.direction for axis in crs.axis_info)
                expected_axes = {"NE": ("north", "east"), "EN": ("east", "north"),
                                 "XYZ": ("geocentricX", "geocentricY", "geocentricZ")}
                self.assertEqual(directions, expected_axes[row.axes])
                if definition["kind"] == "projected":
                    self.assertTrue(crs.is_projected)
                    operation = crs.coordinate_operation
                    self.assertEqual(operation.method_code, "9807")
                    values = {p.code: p.value for p in operation.params}
                    for code, value in zip(TM_PARAMETERS, definition["tm"]):
                        self.assertAlmostEqual(values[code], value, places=9, msg=code)
                    self.assertEqual(crs.axis_info[0].unit_name, "metre")
                elif definition["kind"] == "geographic":
                    self.assertTrue(crs.is_geographic)
                    self.assertEqual(len(crs.axis_info), 2)
                    self.assertEqual(crs.axis_info[0].unit_name, "degree")
                else:
                    self.assertTrue(crs.is_geocentric)


class ToolsTakeTheCodes(unittest.TestCase):
    POINT = (50157.292, -17879.711, 12.4)  # MRB 1948 axis 1, inside the county

    def test_converter_lists_and_takes_every_code(self):
        code, listing, _ = run_with_input(["--list-systems"], "")
        self.assertEqual(code, 0)
        tavi_section = listing.split("System types")[0]
        tavi_lines = {int(line.split()[0]): line for line in tavi_section.splitlines()
                      if line[:6].strip().isdigit()}
        point = "%r %r %r\n" % self.POINT
        for row in fylk.EPSG.values():
            with self.subTest(epsg=row.epsg):
                name = "EPSG:%d" % row.epsg
                if row.tavi is None:
                    _, expected, _ = run_with_input(["--from-type", "4:1", "--to-type",
                                                     "%d:%d" % (row.type, row.zone)], point)
                    code, got, err = run_with_input(["--from-type", "4:1", "--to-type", name],
                                                    point)
                    self.assertEqual((code, got), (0, expected), err)
                    continue
                listed = tavi_lines[row.tavi].split("EPSG:")[1]  # main (aliases)
                self.assertIn(row.epsg, [int(c) for c in re.findall(r"\d+", listed)])
                if row.main:
                    self.assertTrue(listed.startswith(str(row.epsg)))
                # The same output and status, also where the point lies
                # outside the range of a far zone or axis.
                expected = run_with_input(["--from", "1", "--to", str(row.tavi)], point)
                got = run_with_input(["--from", "1", "--to", name.lower()], point)
                self.assertEqual(got, expected)
                there = expected[1]
                self.assertEqual(run_with_input(["--from", name, "--to", "1"], there),
                                 run_with_input(["--from", str(row.tavi), "--to", "1"], there))

    def test_converter_refuses_codes_of_other_systems(self):
        # EPSG:4273 counts MRB 1948 longitudes from Greenwich: vector reads
        # it, the text converter (longitudes from Oslo) says so.
        for args, words in ((["--from", "EPSG:4273", "--to", "1"], "are read by vector"),
                            (["--from", "EPSG:4936", "--to", "1"], "--from-type EPSG:4936"),
                            (["--from-type", "EPSG:32632", "--to-type", "6"], "none of")):
            with self.subTest(args=args):
                code, _, err = run_with_input(args, "1 2\n")
                self.assertEqual(code, 2)
                self.assertIn(words, err)

    def test_python_module_takes_every_code(self):
        lib = fylk.Library("old")
        for row in fylk.EPSG.values():
            with self.subTest(epsg=row.epsg):
                name = "EPSG:%d" % row.epsg
                if row.tavi is None:
                    self.assertEqual(lib.transform_types((4, 1), name, self.POINT),
                                     lib.transform_types((4, 1), (row.type, row.zone),
                                                         self.POINT))
                    with self.assertRaises(ValueError):
                        lib.transform(name, 1, self.POINT)
                    continue
                there = lib.transform(1, row.tavi, self.POINT)
                self.assertEqual(lib.transform(1, name, self.POINT), there)
                self.assertEqual(lib.transform(name, 1, there[:3], errors="keep"),
                                 lib.transform(row.tavi, 1, there[:3], errors="keep"))
        with self.assertRaises(ValueError):
            lib.transform("EPSG:4273", 1, self.POINT)


def run_with_input(args, text):
    run = subprocess.run([FYLKTRANS, "--quiet", *args], input=text, capture_output=True,
                         text=True, timeout=60)
    return run.returncode, run.stdout, run.stderr


if __name__ == "__main__":
    unittest.main()

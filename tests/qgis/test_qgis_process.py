"""The plugin as users run it without a window: `qgis_process` with a
scratch profile (QGIS_CUSTOM_CONFIG_PATH), the staged plugin on
QGIS_PLUGINPATH, enabled with `qgis_process plugins enable fylk_qgis`; a
conversion identical to `fylktrans vector` (both bases), the stop mode and a
foreign CRS leaving no output, the options listed by `help`; and the
archive for "Install from ZIP".

Debian 12's wrapper /usr/bin/qgis_process adds the options of
/etc/default/qgis (--noversioncheck), which qgis_process itself refuses;
the program behind it, qgis_process.bin, is taken when the wrapper fails so.

Environment: QGIS_PROCESS, FYLKTRANS, FYLK_QGIS_PLUGINS, FYLK_QGIS_ZIP,
PYTHONPATH (the module fylk), FYLK_LIBRARY_DIR.
"""

import configparser
import os
import shutil
import subprocess
import tempfile
import unittest
import zipfile

from osgeo import ogr, osr

ogr.UseExceptions()
FYLKTRANS = os.environ["FYLKTRANS"]
PLUGIN = "fylk_qgis"

# Survey points of the county on MRB 1948 axis 1, as GIS x (easting), y (northing).
POINTS = [(-17879.711, 50157.292), (2543.370, 66823.710), (-26409.945, 83619.478),
          (-6132.622, 94672.466)]
OUTSIDE = (-120000.0, 50000.0)


def make_layer(path, epsg, lines):
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(epsg)
    ds = ogr.GetDriverByName("GPKG").CreateDataSource(path)
    layer = ds.CreateLayer("lines", srs, ogr.wkbLineString25D)
    layer.CreateField(ogr.FieldDefn("label", ogr.OFTString))
    for k, points in enumerate(lines):
        f = ogr.Feature(layer.GetLayerDefn())
        f.SetField("label", "line %d" % k)
        g = ogr.Geometry(ogr.wkbLineString25D)
        for i, (x, y) in enumerate(points):
            g.AddPoint(x, y, 10.0 * i)
        f.SetGeometry(g)
        layer.CreateFeature(f)
    ds = None


def features(path):
    ds = ogr.Open(path)
    layer = ds.GetLayer(0)
    return {f.GetFID(): (bytes(f.GetGeometryRef().ExportToIsoWkb()), f.items()) for f in layer}


class QgisProcessTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="fylk-qgis-process-")
        cls.env = dict(os.environ, QT_QPA_PLATFORM="offscreen",
                       QGIS_CUSTOM_CONFIG_PATH=os.path.join(cls.dir, "profile"),
                       QGIS_PLUGINPATH=os.environ["FYLK_QGIS_PLUGINS"],
                       XDG_RUNTIME_DIR=cls.dir, FYLK_FYLKTRANS=FYLKTRANS)
        cls.program = cls.qgis_process()
        enabled = cls.run_qgis("plugins", "enable", PLUGIN)
        if enabled.returncode != 0:
            raise AssertionError("qgis_process plugins enable %s failed:\n%s"
                                 % (PLUGIN, enabled.stdout + enabled.stderr))
        make_layer(os.path.join(cls.dir, "lines.gpkg"), 27391, [POINTS[:2], POINTS[1:]])
        make_layer(os.path.join(cls.dir, "far.gpkg"), 27391, [POINTS[:2], [POINTS[2], OUTSIDE]])
        make_layer(os.path.join(cls.dir, "wgs84.gpkg"), 4326, [[(6.0, 58.0), (6.1, 58.1)]])

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    @classmethod
    def qgis_process(cls):
        """QGIS_PROCESS, or the program behind Debian's wrapper when the
        wrapper refuses the options it adds itself."""
        program = os.environ["QGIS_PROCESS"]
        done = subprocess.run([program, "--version"], capture_output=True, text=True,
                              env=cls.env, timeout=120)
        if "--noversioncheck" in done.stdout + done.stderr and os.path.exists(program + ".bin"):
            return program + ".bin"
        return program

    @classmethod
    def run_qgis(cls, *args):
        return subprocess.run([cls.program, *args], capture_output=True, text=True,
                              env=cls.env, timeout=300)

    def path(self, name):
        return os.path.join(self.dir, name)

    def test_conversion_as_fylktrans_both_bases(self):
        for basis, index in (("old", 0), ("renovated", 1)):
            with self.subTest(basis):
                ours, theirs = self.path("qgis-%s.gpkg" % basis), self.path("ft-%s.gpkg" % basis)
                done = self.run_qgis("run", "fylk:transformvector", "--INPUT=" + self.path("lines.gpkg"),
                                     "--TARGET_SYSTEM=20", "--BASIS=%d" % index, "--OUTPUT=" + ours)
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                self.assertIn("to EUREF89 UTM zone 32 (Tavi code 22", done.stdout)
                ft = subprocess.run([FYLKTRANS, "vector", "-q", "--basis", basis, "--to", "22",
                                     self.path("lines.gpkg"), theirs], capture_output=True)
                self.assertEqual(ft.returncode, 0)
                self.assertEqual(features(ours), features(theirs))

    def test_failures_and_refusals_leave_no_output(self):
        meaning19 = ("19: source coordinates outside the range of their system, or the point "
                     "lies outside the county area")
        cases = [("stop", self.path("far.gpkg"), ["--TARGET_SYSTEM=20", "--ON_FAILURE=1"],
                  "feature 2: code " + meaning19),
                 ("foreign CRS", self.path("wgs84.gpkg"), ["--TARGET_SYSTEM=20"],
                  "WGS 84 (EPSG:4326) is none of the county's systems")]
        for name, src, args, words in cases:
            with self.subTest(name):
                out = self.path("refused.gpkg")
                done = self.run_qgis("run", "fylk:transformvector", "--INPUT=" + src, *args,
                                     "--OUTPUT=" + out)
                self.assertNotEqual(done.returncode, 0)
                self.assertIn(words, done.stdout + done.stderr)
                self.assertFalse(os.path.exists(out), "%s left an output" % name)
        # skip: written without the failed feature, which the log names.
        out = self.path("skipped.gpkg")
        done = self.run_qgis("run", "fylk:transformvector", "--INPUT=" + self.path("far.gpkg"),
                             "--TARGET_SYSTEM=20", "--OUTPUT=" + out)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertIn("feature 2: left out: " + meaning19, done.stdout + done.stderr)
        self.assertEqual(sorted(features(out)), [1])

    def test_help_lists_the_systems_by_their_codes(self):
        done = self.run_qgis("help", "fylk:transformvector")
        self.assertEqual(done.returncode, 0, done.stderr)
        for label in ("0: the layer's coordinate reference system", "20: EUREF89 UTM zone 32 (Tavi code 22, EPSG:25832)",
                      "26: local plane system, axis-1 form (Tavi code 53, no EPSG code)",
                      "synthetic"):
            self.assertIn(label, done.stdout)

    def test_zip_for_install_from_zip(self):
        archive = zipfile.ZipFile(os.environ["FYLK_QGIS_ZIP"])
        names = archive.namelist()
        self.assertLess(os.path.getsize(os.environ["FYLK_QGIS_ZIP"]), 25 * 2 ** 20)
        self.assertTrue(all(n.startswith(PLUGIN + "/") for n in names), names)
        self.assertFalse([n for n in names if "__pycache__" in n or n.endswith((".pyc", ".so"))])
        for required in ("__init__.py", "metadata.txt", "LICENSE", "icon.png"):
            self.assertIn("%s/%s" % (PLUGIN, required), names)
        for name in names:  # nothing compiled: Python, text and the icon
            data = archive.read(name)
            self.assertFalse(data.startswith(b"\x7fELF"), name)
        metadata = configparser.ConfigParser()
        metadata.read_string(archive.read(PLUGIN + "/metadata.txt").decode("utf-8"))
        general = metadata["general"]
        for key in ("name", "description", "version", "qgisMinimumVersion", "author", "email",
                    "about", "tracker", "repository"):
            self.assertTrue(general.get(key), key)
        self.assertEqual(general["hasProcessingProvider"], "yes")
        self.assertEqual(general["qgisMinimumVersion"], "3.22")
        with open(os.path.join(os.environ["FYLK_SOURCE_DIR"], "VERSIONS")) as lines:
            versions = dict(line.split()[:2] for line in lines if line.strip() and line[0] != "#")
        self.assertEqual(general["version"], versions["fylk"])


if __name__ == "__main__":
    unittest.main()

"""What the GIS commands and the exports report written is written.

Every writer either writes everything it says it wrote, as GDAL's own
readers (osgeo.ogr, ogrinfo) find it, or fails with status 1 or 2 and leaves
an existing DST as it was and nothing beside it.  Grouped by promise:

  - the output format carries what is converted (geometry, Z, the target's
    coordinate system, features without geometry), or is refused first;
  - DST is never a file of SRC's dataset; a replaced dataset leaves no file
    of the old one; a symbolic link has the file it names replaced;
  - a full disk, a failed rename or fsync, a signal: DST as it was, nothing
    beside it (the disk and the device nodes in a private mount namespace,
    where root may mount; skipped with a message elsewhere);
  - devices and FIFOs: refused, or written through once;
  - the grid files proj-pipeline takes, and the systems the commands share.

The fixture is the one the faults were found with: p.gpkg in EPSG:27391 with
Rv101 (2D) and Rv102 (Z 231.8) in a layer of any geometry type, and m.gpkg,
b.gpkg with the same two points 1 500 and 60 000 times.
"""

import hashlib
import os
import stat
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from osgeo import gdal, ogr, osr

import fylk

gdal.UseExceptions()
ogr.UseExceptions()

FYLKTRANS = os.environ["FYLKTRANS"]
FAIL_IO = os.environ.get("FYLK_FAIL_IO", "")

RV101 = (-17879.711, 50157.292)          # MRB 1948 axis 1, x east, y north
RV102 = (2543.370, 66823.710, 231.8)
OUTSIDE = (-120000.0, 50000.0)           # west of the county, at sea


def run(*args, env=None, timeout=120):
    done = subprocess.run([FYLKTRANS, *args], capture_output=True, text=True, timeout=timeout,
                          env=env)
    return done.returncode, done.stderr


def listing(folder):
    """Every entry of a folder, hidden ones included, with its contents' hash."""
    found = {}
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        if os.path.isfile(path) and not os.path.islink(path):
            with open(path, "rb") as f:
                found[name] = hashlib.sha256(f.read()).hexdigest()
        else:
            found[name] = os.readlink(path) if os.path.islink(path) else "<%o>" % os.stat(path).st_mode
    return found


def make_points(path, copies=1, layers=("pts",), extra=()):
    """The fixture: Rv101 (2D) then Rv102 (3D), `copies` times, in each layer;
    `extra` adds features as (name, wkt or None)."""
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(27391)
    driver = "GPKG" if path.endswith(".gpkg") else "ESRI Shapefile"
    ds = ogr.GetDriverByName(driver).CreateDataSource(path)
    for name in layers:
        layer = ds.CreateLayer(name, srs, ogr.wkbUnknown)
        layer.CreateField(ogr.FieldDefn("name", ogr.OFTString))
        layer.StartTransaction()
        rows = [("Rv101", "POINT (%r %r)" % RV101), ("Rv102", "POINT Z (%r %r %r)" % RV102)]
        for _ in range(copies):
            for label, wkt in rows + list(extra):
                f = ogr.Feature(layer.GetLayerDefn())
                f.SetField("name", label)
                if wkt:
                    f.SetGeometry(ogr.CreateGeometryFromWkt(wkt))
                layer.CreateFeature(f)
        layer.CommitTransaction()
    ds = None
    return path


def mount_namespace_available():
    try:
        done = subprocess.run(["unshare", "-m", "sh", "-c",
                               "d=$(mktemp -d) && mount -t tmpfs -o size=64k tmpfs $d && "
                               "mknod $d/n c 1 3 && echo x > $d/n && umount $d; rmdir $d"],
                              capture_output=True, timeout=20)
        return done.returncode == 0
    except (OSError, subprocess.TimeoutExpired):
        return False


NAMESPACE = mount_namespace_available()
NO_NAMESPACE = ("needs root and a private mount namespace (unshare -m, a tmpfs with device "
                "nodes): full disks, devices and FIFOs are not tested")


class Case(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="fylk-written-")
        self.addCleanup(shutil.rmtree, self.dir)
        self.lib = fylk.Library("old")
        self.p = make_points(self.path("p.gpkg"))

    def indexed_shapefile(self):
        """q.shp in zone 23 with a spatial index (q.qix) beside it."""
        old = self.path("q.shp")
        status, err = run("vector", "--to", "23", self.p, old)
        self.assertEqual(status, 0, err)
        ds = ogr.Open(old, 1)
        ds.ExecuteSQL("CREATE SPATIAL INDEX ON q")
        ds = None
        return old

    def path(self, *names):
        return os.path.join(self.dir, *names)

    def converted(self, x, y, z=0.0, to=22):
        r = self.lib.transform(1, to, (y, x, z))
        self.assertLessEqual(r.code, 0)
        return r.e, r.n, r.h

    def assert_holds_fixture(self, dst, to=22, layer=0, tolerance=1e-6, z=True):
        """DST's layer holds Rv101 and Rv102 converted, Rv102 with its height."""
        ds = ogr.Open(dst)
        lyr = ds.GetLayer(layer) if isinstance(layer, int) else ds.GetLayerByName(layer)
        got = {f.GetField("name"): f.GetGeometryRef().Clone() for f in lyr}
        self.assertEqual(sorted(got), ["Rv101", "Rv102"])
        for name, (x, y, *h) in (("Rv101", RV101), ("Rv102", RV102)):
            want = self.converted(x, y, *(h or [0.0]), to=to)
            g = got[name]
            self.assertAlmostEqual(g.GetX(), want[0], delta=tolerance)
            self.assertAlmostEqual(g.GetY(), want[1], delta=tolerance)
            if name == "Rv102" and z:
                self.assertTrue(g.Is3D(), "the height is kept")
                self.assertAlmostEqual(g.GetZ(), want[2], delta=tolerance)


class FormatsCarryWhatIsConverted(Case):
    """Rows 1, 6, 7, 8, 11: the output holds every converted feature with its
    geometry, Z and coordinate system, or the format is refused first."""

    def test_carried(self):
        for dst, args, z in (
                ("o.csv", [], True),           # geometry as WKT, Z kept
                ("o.shp", [], True),           # PointZ although the first feature is 2D
                ("o.fgb", [], True),
                ("o.geojson", [], True),
                ("o.gml", [], True),
                ("o.gpkg", [], True)):
            with self.subTest(dst=dst):
                status, err = run("vector", "--to", "22", *args, self.p, self.path(dst))
                self.assertEqual(status, 0, err)
                self.assertIn("layer pts", err)
                self.assert_holds_fixture(self.path(dst), z=z)
        # CSV records no coordinate system, and says so.
        status, err = run("vector", "--to", "22", self.p, self.path("o2.csv"))
        self.assertIn("CSV records no coordinate system", err)

    def test_refused_before_anything_is_written(self):
        without = make_points(self.path("n.gpkg"), extra=[("none", None)])
        straddling = make_points(self.path("s.gpkg"), extra=[("out", "LINESTRING (%r %r, %r %r)"
                                                             % (RV101 + OUTSIDE))])
        cases = [
            # (SRC, arguments, DST, words)
            (self.p, ["--to", "53"], "o.geojson",
             'GeoJSON cannot record code 53 (local plane system, axis-1 form): a reader takes '
             'what it writes for "WGS 84"'),
            (without, ["--to", "22"], "o.fgb",
             "layer pts: FlatGeobuf leaves out features without geometry, and 1 of the layer's"),
            (straddling, ["--to", "22", "--on-failure", "null"], "o.fgb",
             "--on-failure null writes failed features with an empty geometry, which FlatGeobuf "
             "leaves out"),
            (self.p, ["--to", "22", "-f", "Memory"], "x.mem",
             "the dataset would stay in memory and no file would be written"),
            (self.p, ["--to", "22"], "o.kml", "cannot record code 22"),
        ]
        before = listing(self.dir)
        for src, args, dst, words in cases:
            with self.subTest(args=args, dst=dst):
                status, err = run("vector", *args, src, self.path(dst))
                self.assertEqual(status, 2, err)
                self.assertIn(words, err)
                self.assertEqual(listing(self.dir), before)

    def test_not_a_number_is_told_as_such(self):
        src = self.path("nan.gpkg")
        srs = osr.SpatialReference()
        srs.ImportFromEPSG(27391)
        ds = ogr.GetDriverByName("GPKG").CreateDataSource(src)
        layer = ds.CreateLayer("pts", srs, ogr.wkbPoint25D)
        f = ogr.Feature(layer.GetLayerDefn())
        g = ogr.Geometry(ogr.wkbPoint25D)
        g.AddPoint(RV101[0], RV101[1], float("nan"))
        f.SetGeometry(g)
        layer.CreateFeature(f)
        ds = None
        status, err = run("vector", "--to", "22", src, self.path("o.gpkg"))
        self.assertEqual(status, 1, err)
        self.assertIn("feature 1: left out: 60: a coordinate, or a result, is not a finite number",
                      err)


class DestinationAndSource(Case):
    """Rows 2, 5, 9, 11: DST is never part of SRC; a replaced dataset leaves
    no file of the old one; every layer written is named."""

    def test_dst_in_src_dataset_is_refused(self):
        shapes = self.path("s")
        os.mkdir(shapes)
        status, err = run("vector", "--from", "1", "--to", "1", self.p, self.path("s", "p.shp"))
        self.assertEqual(status, 0, err)
        os.link(self.path("s", "p.dbf"), self.path("hard.dbf"))
        os.symlink(self.path("s", "p.shp"), self.path("link.shp"))
        cases = [
            (self.path("s", "p.shp"), self.path("s", "p.dbf"), "is SRC, or a file of its dataset"),
            (self.path("s", "p.shp"), self.path("s", "p.shx"), "is SRC, or a file of its dataset"),
            (self.path("s", "p.shp"), self.path("hard.dbf"), "is SRC, or a file of its dataset"),
            (self.path("s", "p.shp"), self.path("link.shp"), "is SRC, or a file of its dataset"),
            (shapes, self.path("s", "p.shp"), "is SRC, or a file of its dataset"),
            (shapes, self.path("s", "new.gpkg"), "lies in SRC's folder"),
            (self.p, os.path.join(self.dir, ".", "p.gpkg"), "is SRC"),
        ]
        before = listing(shapes)
        for src, dst, words in cases:
            with self.subTest(src=src, dst=dst):
                status, err = run("vector", "--to", "22", src, dst)
                self.assertEqual(status, 2, err)
                self.assertIn(words, err)
                self.assertEqual(listing(shapes), before)

    def test_replaced_shapefile_leaves_no_old_file(self):
        old = self.indexed_shapefile()
        with open(self.path("q.cpg"), "w") as f:
            f.write("LATIN1")
        self.assertIn("q.qix", os.listdir(self.dir))
        os.chmod(self.path("q.dbf"), 0o640)
        status, err = run("vector", "--to", "22", self.p, old)
        self.assertEqual(status, 0, err)
        self.assertEqual(os.stat(self.path("q.dbf")).st_mode & 0o777, 0o640, "permissions kept")
        self.assertEqual(sorted(n for n in os.listdir(self.dir) if n.startswith("q.")),
                         ["q.dbf", "q.prj", "q.shp", "q.shx"])
        # A spatial filter around the new features finds them.
        x, y, _ = self.converted(*RV101)
        ds = ogr.Open(old)
        layer = ds.GetLayer(0)
        layer.SetSpatialFilterRect(x - 1, y - 1, x + 1, y + 1)
        self.assertEqual([f.GetField("name") for f in layer], ["Rv101"])

    def test_symbolic_link_has_its_file_replaced(self):
        os.mkdir(self.path("data"))
        target = self.path("data", "real.gpkg")
        with open(target, "w") as f:
            f.write("old")
        os.symlink(target, self.path("link.gpkg"))
        status, err = run("vector", "--to", "22", self.p, self.path("link.gpkg"))
        self.assertEqual(status, 0, err)
        self.assertTrue(os.path.islink(self.path("link.gpkg")))
        self.assert_holds_fixture(target)
        self.assertEqual(sorted(os.listdir(self.path("data"))), ["real.gpkg"])

    def test_what_stands_beside_dst_is_left_alone(self):
        # A FIFO and an unreadable file in DST's folder: the commit syncs the
        # folder's own entries, it never opens what stands beside DST.
        os.mkdir(self.path("out"))
        os.mkfifo(self.path("out", "pipe"))
        secret = self.path("out", "secret")
        with open(secret, "w") as f:
            f.write("x")
        os.chmod(secret, 0)
        for args in (("vector", "--to", "22", self.p, self.path("out", "o.gpkg")),
                     ("vector", "--to", "22", self.p, self.path("out", "o.shp"))):
            status, err = run(*args, timeout=60)
            self.assertEqual(status, 0, err)
        self.assert_holds_fixture(self.path("out", "o.gpkg"))
        self.assertTrue(stat.S_ISFIFO(os.lstat(self.path("out", "pipe")).st_mode))

    def test_one_shapefile_takes_one_layer(self):
        two = make_points(self.path("two.gpkg"), layers=("a", "b"))
        with open(self.path("b.shp"), "w") as f:
            f.write("someone else's")
        before = listing(self.dir)
        status, err = run("vector", "--to", "22", two, self.path("x.shp"))
        self.assertEqual(status, 2, err)
        self.assertIn("is one Shapefile, which holds one layer, and 2 layers are to be written "
                      "(a, b)", err)
        self.assertEqual(listing(self.dir), before)
        # One of them by --layer: the summary names it and what it became.
        status, err = run("vector", "--to", "22", "--layer", "b", two, self.path("x.shp"))
        self.assertEqual(status, 0, err)
        self.assertIn("layer b (written as x): 2 features converted", err)
        self.assertEqual(listing(self.dir)["b.shp"], before["b.shp"])
        # A folder holds them all, each named.
        status, err = run("vector", "--to", "22", "-f", "ESRI Shapefile", two, self.path("folder"))
        self.assertEqual(status, 0, err)
        self.assertIn("layer a: 2 features converted", err)
        self.assertIn("layer b: 2 features converted", err)
        for name in ("a", "b"):
            self.assert_holds_fixture(self.path("folder"), layer=name)


@unittest.skipUnless(NAMESPACE, NO_NAMESPACE)
class FullDisksDevicesAndFifos(Case):
    """Rows 3, 4, 12: in a private mount namespace, a 64 KiB tmpfs at t/ with
    device nodes and a FIFO made there."""

    def in_namespace(self, script, size="64k", timeout=300):
        """Runs a shell script in t/ on a fresh tmpfs of `size`; returns its
        standard output (lines KEY=VALUE)."""
        os.makedirs(self.path("t"), exist_ok=True)
        done = subprocess.run(
            ["unshare", "-m", "sh", "-c",
             'mount -t tmpfs -o size=%s tmpfs "$1" && cd "$1" && F="$2" && D="$3" && %s'
             % (size, script), "sh", self.path("t"), FYLKTRANS, self.dir],
            capture_output=True, text=True, timeout=timeout)
        self.assertEqual(done.returncode, 0, done.stderr)
        return dict(line.split("=", 1) for line in done.stdout.splitlines() if "=" in line)

    def test_full_disk_fails_and_keeps_dst(self):
        make_points(self.path("m.gpkg"), copies=1500)
        got = self.in_namespace(r'''
for ext in geojson gml gpkg shp fgb csv; do
  "$F" vector -q --to 22 "$D/m.gpkg" o.$ext 2>/dev/null; echo "$ext.status=$?"
  echo "$ext.left=$(ls -A | tr '\n' ' ')"; rm -rf ./* ./.??* 2>/dev/null
done
"$F" vector -q --to 22 "$D/p.gpkg" keep.geojson; before=$(md5sum keep.geojson)
"$F" vector -q --to 22 "$D/m.gpkg" keep.geojson 2>/dev/null; echo "keep.status=$?"
[ "$(md5sum keep.geojson)" = "$before" ] && echo "keep.same=yes"
ogrinfo -ro -q keep.geojson >/dev/null && echo "keep.readable=yes"
echo "keep.left=$(ls -A | tr '\n' ' ')"; rm -f keep.geojson
dd if=/dev/zero of=fill bs=1k count=64 2>/dev/null
"$F" vector -q --to 22 "$D/p.gpkg" z.geojson 2>/dev/null; echo "full.status=$?"
echo "full.left=$(ls -A | tr '\n' ' ')"
''')
        for ext in ("geojson", "gml", "gpkg", "shp", "fgb", "csv"):
            with self.subTest(format=ext):
                self.assertEqual(got[ext + ".status"], "1")
                self.assertEqual(got[ext + ".left"].strip(), "")
        self.assertEqual((got["keep.status"], got.get("keep.same"), got.get("keep.readable")),
                         ("1", "yes", "yes"))
        self.assertEqual(got["keep.left"].strip(), "keep.geojson")
        self.assertEqual((got["full.status"], got["full.left"].strip()), ("1", "fill"))

    def test_devices_and_fifos(self):
        got = self.in_namespace(r'''
mknod null c 1 3; mknod full c 1 7; mkfifo fifo
node() { echo "$(stat -c %F "$1")"; }
"$F" vector -q --to 22 "$D/p.gpkg" null 2>err; echo "vector.null=$? $(node null) $(cat err)"
"$F" vector -q --to 22 "$D/p.gpkg" fifo 2>err; echo "vector.fifo=$? $(node fifo) $(cat err)"
"$F" export-layers -q full 2>err; echo "layers.full=$? $(node full) $(cat err)"
"$F" export-layers -q fifo 2>err; echo "layers.fifo=$? $(node fifo) $(cat err)"
"$F" export-grid -q --spacing 0.05 --format gtiff null 2>err; echo "gtiff.null=$? $(node null) $(cat err)"
timeout 60 cat fifo > through.gsb & reader=$!
timeout 60 "$F" export-grid -q --spacing 0.05 fifo 2>err; echo "ntv2.fifo=$? $(node fifo) $(cat err)"
wait $reader; echo "ntv2.read=$?"
"$F" export-grid -q --spacing 0.05 regular.gsb; cmp -s regular.gsb through.gsb && echo "ntv2.same=yes"
echo "left=$(ls -A | tr '\n' ' ')"
''', size="16m")
        for key, words in (
                ("vector.null", "character special file"),
                ("vector.fifo", "fifo"),
                ("layers.full", "character special file"),
                ("layers.fifo", "fifo"),
                ("gtiff.null", "character special file")):
            with self.subTest(key=key):
                self.assertTrue(got[key].startswith("2 "), got[key])
                self.assertIn(words, got[key])
                self.assertIn("not a regular file", got[key])
        self.assertTrue(got["ntv2.fifo"].startswith("0 fifo"), got["ntv2.fifo"])
        self.assertEqual((got["ntv2.read"], got.get("ntv2.same")), ("0", "yes"))
        self.assertEqual(sorted(got["left"].split()),
                         ["err", "fifo", "full", "null", "regular.gsb", "through.gsb"])


class LastStepsFailOrAreStopped(Case):
    """Rows 3 and 10: a failed rename or fsync, or a signal, leaves DST as it
    was and nothing beside it."""

    @unittest.skipUnless(FAIL_IO, "the preloaded failing rename and fsync are not built "
                                  "(sanitizer build): failed renames are not tested")
    def test_failed_rename_or_fsync(self):
        old = self.indexed_shapefile()
        cases = [
            # (command, variable, text: the rename or fsync that fails)
            (["vector", "--to", "22", self.p, old], "FYLK_FAIL_RENAME", "q.dbf"),
            (["vector", "--to", "22", self.p, old], "FYLK_FAIL_RENAME", "q.shx"),
            (["vector", "--to", "22", self.p, old], "FYLK_FAIL_FSYNC", "q.shp"),
            (["export-layers", self.path("layers.gpkg")], "FYLK_FAIL_RENAME", "layers.gpkg"),
            (["export-layers", self.path("layers.gpkg")], "FYLK_FAIL_FSYNC", "layers.gpkg"),
            (["export-grid", "--spacing", "0.05", self.path("g.gsb")], "FYLK_FAIL_FSYNC", "g.gsb"),
        ]
        with open(self.path("layers.gpkg"), "w") as f:
            f.write("old layers")
        with open(self.path("g.gsb"), "w") as f:
            f.write("old grid")
        before = listing(self.dir)
        for args, variable, text in cases:
            with self.subTest(command=args[0], failing=variable, text=text):
                env = dict(os.environ, LD_PRELOAD=FAIL_IO, **{variable: text})
                status, err = run(*args, env=env)
                self.assertIn(status, (1, 2), err)
                self.assertIn("Input/output error", err)
                self.assertEqual(listing(self.dir), before)
        self.assert_holds_fixture(old, to=23)

    def test_signals_leave_nothing(self):
        big = make_points(self.path("b.gpkg"), copies=60000)
        with open(self.path("o.gpkg"), "w") as f:
            f.write("old")
        before = listing(self.dir)
        vector = ["vector", "-q", "--to", "22", big, self.path("o.gpkg")]
        layers = ["export-layers", "-q", self.path("o.gpkg")]
        # A Shapefile folder: the staging folder holds a folder of files.
        folder = ["vector", "-q", "-f", "ESRI Shapefile", "--to", "22", big, self.path("shapes")]
        for args, sig in ((vector, signal.SIGTERM), (vector, signal.SIGINT),
                          (vector, signal.SIGHUP), (layers, signal.SIGTERM),
                          (folder, signal.SIGTERM)):
            with self.subTest(command=args[0], dst=os.path.basename(args[-1]), signal=sig.name):
                child = subprocess.Popen([FYLKTRANS, *args], stderr=subprocess.PIPE)
                # Until the staging folder holds the dataset being written.
                deadline = time.monotonic() + 60
                staged = []
                prefix = "." + os.path.basename(args[-1]) + ".part."
                while not staged and time.monotonic() < deadline and child.poll() is None:
                    for name in os.listdir(self.dir):
                        try:
                            if name.startswith(prefix) and os.listdir(self.path(name)):
                                staged.append(name)
                        except FileNotFoundError:
                            pass
                    time.sleep(0.01)
                self.assertTrue(staged, "the conversion was seen in the middle")
                child.send_signal(sig)
                child.communicate(timeout=60)
                self.assertEqual(child.returncode, -sig)
                self.assertEqual(listing(self.dir), before)


class GridFilesAndSystems(Case):
    """Rows 12 and 19: the grid files proj-pipeline takes; the systems
    export-layers, vector and proj-pipeline share."""

    def test_grid_files(self):
        grid, gtx = self.path("g.gsb"), self.path("h.gtx")
        for args in (["export-grid", "--spacing", "0.05", "-q", grid],
                     ["export-height-grid", "-q", gtx]):
            status, err = run(*args)
            self.assertEqual(status, 0, err)
        with open(self.path("bad.txt"), "w") as f:
            f.write("47 11\n" * 20)
        os.mkdir(self.path("folder"))
        road = ["proj-pipeline", "--from", "1", "--to", "22", "-q"]
        heights = ["proj-pipeline", "--from", "84", "--to", "8:0", "-q"]
        for args, words in (
                (road + ["--grid", self.path("bad.txt")], "bad.txt is not a grid file"),
                (road + ["--grid", "/dev/null"], "/dev/null is a device, not a grid file"),
                (road + ["--grid", self.path("folder")], "is a directory, not a grid file"),
                (road + ["--grid", self.path("missing.gsb")], "no such file"),
                (road + ["--grid", gtx], "h.gtx is a GTX height grid"),
                (heights + ["--height-grid", grid], "g.gsb is an NTv2 shift grid"),
                (heights + ["--height-grid", self.path("bad.txt")], "is not a grid file")):
            with self.subTest(args=args[-2:]):
                status, err = run(*args)
                self.assertEqual(status, 2, err)
                self.assertIn(words, err)
        for args, file in ((road + ["--grid", grid], grid), (heights + ["--height-grid", gtx], gtx)):
            done = subprocess.run([FYLKTRANS, *args], capture_output=True, text=True)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertIn(file, done.stdout)

    def test_export_layers_is_a_source_of_vector(self):
        layers = self.path("county.gpkg")
        status, err = run("export-layers", "-q", layers)
        self.assertEqual(status, 0, err)
        out = self.path("points22.gpkg")
        status, err = run("vector", "--to", "22", "--layer", "common_points_fylkold", layers, out)
        self.assertEqual(status, 0, err)
        # Greenwich longitudes taken as the library's Oslo ones (type 5).
        exported = ogr.Open(layers)
        source = {f.GetField("row"): f.GetGeometryRef().Clone()
                  for f in exported.GetLayerByName("common_points_fylkold")}
        written_ds = ogr.Open(out)
        written = written_ds.GetLayer(0)
        self.assertEqual(written.GetFeatureCount(), len(source))
        for f in written:
            p = source[f.GetField("row")]
            r = self.lib.transform(9, 22, (p.GetY() * 3600, p.GetX() * 3600 - 38602.5, 0.0),
                                   angles="sec")
            self.assertLessEqual(r.code, 0)
            g = f.GetGeometryRef()
            self.assertEqual((g.GetX(), g.GetY()), (r.e, r.n))
        # The same system named by option, and back to it: the points again.
        for name in ("5:greenwich", "EPSG:4273"):
            with self.subTest(name=name):
                back = self.path("back-%s.gpkg" % name.replace(":", ""))
                status, err = run("vector", "--from-type", "7:32", "--to-type", name, out, back)
                self.assertEqual(status, 0, err)
                self.assertIn("written (GPKG) in EPSG:4273", err)
                back_ds = ogr.Open(back)
                for f in back_ds.GetLayer(0):
                    p, g = source[f.GetField("row")], f.GetGeometryRef()
                    self.assertAlmostEqual(g.GetX(), p.GetX(), delta=1e-8)
                    self.assertAlmostEqual(g.GetY(), p.GetY(), delta=1e-8)
        done = subprocess.run([FYLKTRANS, "proj-pipeline", "--proj-string", "5:greenwich"],
                              capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        status, err = run("convert", "--from-type", "5:greenwich", "--to-type", "6")
        self.assertEqual(status, 2)
        self.assertIn("are read by vector and proj-pipeline", err)


if __name__ == "__main__":
    unittest.main()

"""fylk-serve through real HTTP: every input form, every refusal, the limits,
200 requests at once, a slow client while others are served, and results
equal to fylktrans's on the same points.

Two services are started on free ports: the main one (4 workers, small
limits, the example file of extra points configured) and a slow one (one
worker, a time limit of 0.1 s) for the time limit.

Environment: FYLK_SERVE, FYLKTRANS, FYLK_SOURCE_DIR.
"""

import concurrent.futures
import http.client
import json
import os
import re
import signal
import socket
import subprocess
import threading
import time
import unittest

SERVE = os.environ["FYLK_SERVE"]
FYLKTRANS = os.environ["FYLKTRANS"]
SOURCE = os.environ["FYLK_SOURCE_DIR"]
EXAMPLE = os.path.join(SOURCE, "examples/points-axis1.txt")
EXTRA = os.path.join(SOURCE, "examples/extra_points_pne.txt")
MAX_BODY = 1 << 20
MAX_POINTS = 5000


class Service:
    """A fylk-serve on a free port, its standard error collected."""

    def __init__(self, *args):
        self.proc = subprocess.Popen([SERVE, "--port", "0", *args], stderr=subprocess.PIPE, text=True)
        self.lines = []
        first = self.proc.stderr.readline()
        m = re.search(r"listening on http://127\.0\.0\.1:(\d+)/", first)
        if not m:
            self.proc.kill()
            raise RuntimeError("fylk-serve did not start: " + first + self.proc.stderr.read())
        self.port = int(m.group(1))
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.proc.stderr:
            self.lines.append(line)

    def request(self, method, path, body=None, content_type="application/json", timeout=30):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
        headers = {"Content-Type": content_type} if body is not None else {}
        if isinstance(body, (dict, list)):
            body = json.dumps(body)
        conn.request(method, path, body=body, headers=headers)
        res = conn.getresponse()
        data = res.read()
        conn.close()
        kind = res.getheader("Content-Type", "")
        parsed = json.loads(data) if "json" in kind and data else data.decode()
        return res.status, parsed

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        status = self.proc.wait(timeout=20)
        self.reader.join(5)
        self.proc.stderr.close()
        return status

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait(timeout=20)
        self.reader.join(5)
        self.proc.stderr.close()


def fylktrans(*args, stdin=None):
    """fylktrans's lines of points: label -> (fields, code)."""
    done = subprocess.run([FYLKTRANS, "-q", *args], input=stdin, capture_output=True, text=True, timeout=60)
    rows = {}
    for line in done.stdout.splitlines():
        if not line.strip() or line.startswith("#"):
            continue
        f = line.split()
        rows[f[0]] = f[1:]
    return rows


def example_points():
    points = []
    with open(EXAMPLE) as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                label, n, e, h = line.split()[:4]
                points.append({"id": label, "n": float(n), "e": float(e), "h": float(h)})
    return points


class ServiceTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.svc = Service("--workers", "4", "--max-body", str(MAX_BODY), "--max-points", str(MAX_POINTS),
                          "--read-timeout", "1", "--extra-points", "pne=" + EXTRA + ",replace")
        cls.slow = Service("--workers", "1", "--chunk", "256", "--timeout", "0.1", "--max-points", "200000",
                           "--max-body", str(64 << 20))

    @classmethod
    def tearDownClass(cls):
        for s in (cls.svc, cls.slow):
            s.kill()

    def transform(self, body, query="", content_type="application/json", svc=None):
        return (svc or self.svc).request("POST", "/api/v1/transform" + query, body, content_type)

    # ---- Results equal to fylktrans -------------------------------------------------

    def test_results_equal_fylktrans_on_every_road_and_basis(self):
        points = example_points()
        roads = [  # (fylktrans arguments, service source, target, coordinates are angles)
            (["--from", "1", "--to", "22"], 1, 22),
            (["--from", "1", "--to", "84"], "EPSG:27391", "EPSG:4258"),
            (["--from", "1", "--to", "53"], 1, 53),
            (["--from-type", "4:1", "--to-type", "7"], "4:1", {"type": 7, "zone": 0}),
            (["--from-type", "4:1", "--to-type", "8"], "4:1", "8:0"),
        ]
        for args, source, target in roads:
            for basis in ("old", "renovated"):
                with self.subTest(road=args, basis=basis):
                    expected = fylktrans("--basis", basis, *args, EXAMPLE)
                    status, answer = self.transform({"source": source, "target": target, "basis": basis,
                                                     "points": points})
                    self.assertEqual(status, 200, answer)
                    self.assertEqual(answer["count"], len(points))
                    for p in answer["points"]:
                        f = expected[p["id"]]
                        self.assertEqual([float(x) for x in f[:3]], p["coordinates"], p["id"])
                        if "zone" in p:
                            self.assertEqual(int(f[3]), p["zone"])
                        self.assertEqual(int(f[-1]), p["code"], p["id"])

    def test_forms_of_the_same_points_give_the_same_results(self):
        """JSON arrays, JSON objects, CSV (query parameters), order en, and
        GeoJSON: one conversion."""
        points = example_points()
        _, ref = self.transform({"source": 1, "target": 22, "points": points})
        want = [p["coordinates"] for p in ref["points"]]

        _, arrays = self.transform({"source": "1", "target": "EPSG:25832",
                                    "points": [[p["n"], p["e"], p["h"]] for p in points]})
        self.assertEqual(want, [p["coordinates"] for p in arrays["points"]])

        _, en = self.transform({"source": 1, "target": 22, "order": "en",
                                "points": [[p["e"], p["n"], p["h"]] for p in points]})
        self.assertEqual(want, [[c[1], c[0], c[2]] for c in (p["coordinates"] for p in en["points"])])

        with open(os.path.join(SOURCE, "examples/points-axis1.csv")) as f:
            csv_text = f.read()
        status, csv = self.transform(csv_text, "?source=1&target=22", "text/csv")
        self.assertEqual(status, 200, csv)
        self.assertEqual(want, [p["coordinates"] for p in csv["points"]])
        self.assertEqual([p["id"] for p in points], [p["id"] for p in csv["points"]])

        status, text = self.transform(csv_text, "?source=1&target=22&format=csv", "text/csv")
        self.assertEqual(status, 200)
        rows = [r.split(",") for r in text.splitlines()]
        self.assertEqual(rows[0], ["id", "n", "e", "h", "code", "failed", "meaning"])
        self.assertEqual(fylktrans("--from", "1", "--to", "22", EXAMPLE)["Rv101"][:2], rows[1][1:3])

        collection = {"type": "FeatureCollection", "features": [
            {"type": "Feature", "properties": {"name": p["id"]},
             "geometry": {"type": "Point", "coordinates": [p["e"], p["n"], p["h"]]}} for p in points]}
        collection["features"].append({"type": "Feature", "properties": None, "geometry": {
            "type": "LineString", "coordinates": [[p["e"], p["n"]] for p in points[:3]]}})
        collection["features"].append({"type": "Feature", "properties": {}, "geometry": None})
        status, geo = self.transform(collection, "?source=1&target=22", "application/geo+json")
        self.assertEqual(status, 200, geo)
        got = [f["geometry"]["coordinates"] for f in geo["features"][:len(points)]]
        self.assertEqual(want, [[c[1], c[0], c[2]] for c in got])
        self.assertEqual([p["id"] for p in points], [f["properties"]["name"] for f in geo["features"][:len(points)]])
        self.assertEqual([[c[1], c[0]] for c in want[:3]], geo["features"][-2]["geometry"]["coordinates"])
        self.assertIsNone(geo["features"][-1]["geometry"])
        self.assertEqual(geo["fylk"]["positions"], len(points) + 3)

    def test_geographic_degrees_in_and_out(self):
        expected = fylktrans("--from", "84", "--to", "1", stdin="P 58.450784632 5.745736618 50\n")["P"]
        status, answer = self.transform({"source": "EPSG:4258", "target": 1,
                                         "points": [{"id": "P", "n": 58.450784632, "e": 5.745736618, "h": 50}]})
        self.assertEqual(status, 200, answer)
        self.assertEqual([float(x) for x in expected[:3]], answer["points"][0]["coordinates"])
        # Degrees, minutes and seconds in CSV, as fylktrans reads them.
        status, answer = self.transform("P 58d27'02.82467\" 5d44'44.65182\" 50\n", "?source=84&target=1", "text/csv")
        self.assertEqual(status, 200, answer)
        for got, want in zip(answer["points"][0]["coordinates"], expected[:3]):
            self.assertAlmostEqual(got, float(want), delta=0.002)

    def test_fylkren_classes_common_points_extra_points_and_full_precision(self):
        point = [[66823.710, 2543.370, 231.8]]
        _, ren = self.transform({"source": 1, "target": 84, "basis": "renovated", "points": point})
        p = ren["points"][0]
        self.assertEqual((p["code"], p["quality_class"], p["failed"]), (-2, -2, False))
        self.assertIn("weighted plane fit", p["meaning"])

        _, common = self.transform({"source": 1, "target": 22, "common_points": True, "points": point})
        want = fylktrans("--from", "1", "--to", "22", "--common-points", stdin="Rv102 66823.710 2543.370 231.800\n")
        self.assertEqual(int(want["Rv102"][4]), common["points"][0]["common_points"]["count"])
        self.assertEqual(want["Rv102"][5].split(","), common["points"][0]["common_points"]["names"])

        _, extra = self.transform({"source": 1, "target": 22, "basis": "renovated", "extra_points": "pne",
                                   "points": point})
        want = fylktrans("--basis", "renovated", "--from", "1", "--to", "22", "--extra-points", EXTRA,
                         "--extra-mode", "replace", stdin="Rv102 66823.710 2543.370 231.800\n")["Rv102"]
        self.assertEqual([float(x) for x in want[:3]], extra["points"][0]["coordinates"])
        self.assertEqual(int(want[3]), extra["points"][0]["code"])
        self.assertEqual(extra["extra_points"], "pne")

        _, full = self.transform({"source": 1, "target": 22, "precision": "full", "points": point})
        _, rounded = self.transform({"source": 1, "target": 22, "points": point})
        for a, b in zip(full["points"][0]["coordinates"], rounded["points"][0]["coordinates"]):
            self.assertAlmostEqual(a, b, delta=0.0005)
        self.assertNotEqual(full["points"][0]["coordinates"][:2], rounded["points"][0]["coordinates"][:2])

    def test_failed_points_are_marked_never_dropped(self):
        body = ("Rv101 50157.292 -17879.711 12.4\nRv900 900000 0 0\n# a comment\n\nRv901 50157.292 abc\nRv114 1\n"
                + "1," * 5000 + "\n")
        status, answer = self.transform(body, "?source=1&target=22", "text/csv")
        self.assertEqual(status, 200, answer)
        pts = answer["points"]
        self.assertEqual(["Rv101", "Rv900", "Rv901", "Rv114", None], [p.get("id") for p in pts])
        self.assertEqual([1, 2, 5, 6, 7], [p["line"] for p in pts])
        self.assertEqual([False, True, True, True, True], [p["failed"] for p in pts])
        self.assertEqual((19, None), (pts[1]["code"], pts[1]["coordinates"]))
        self.assertIn("outside", pts[1]["meaning"])
        self.assertIsNone(pts[2]["code"])
        self.assertIn('field 3 (easting): expected a number, found "abc"', pts[2]["meaning"])
        self.assertIn("at least two coordinates", pts[3]["meaning"])
        self.assertIn("line 7: longer than 4096 characters", pts[4]["meaning"])
        self.assertEqual((answer["converted"], answer["failed"]), (1, 4))
        # A GeoJSON feature with a failed vertex keeps its place, without a geometry.
        collection = {"type": "FeatureCollection", "features": [
            {"type": "Feature", "properties": {"k": 1}, "geometry": {"type": "LineString",
             "coordinates": [[-17879.711, 50157.292], [0, 900000]]}}]}
        _, geo = self.transform(collection, "?source=1&target=22", "application/geo+json")
        f = geo["features"][0]
        self.assertIsNone(f["geometry"])
        self.assertEqual((f["properties"]["k"], f["properties"]["fylk"]["failed"]), (1, True))
        self.assertEqual([0, 19], f["properties"]["fylk"]["codes"])

    def test_the_readme_example_prints_what_the_readme_shows(self):
        """The README's curl example (not run by the examples' test, since it
        needs a running service), sent to the service, and fylktrans's numbers
        for the same point."""
        with open(os.path.join(SOURCE, "README.md")) as f:
            text = f.read()
        m = re.search(r"\n    curl -s -H 'Content-Type: (\S+)' --data-binary '([^']*)' \\\n"
                      r"      'http://127\.0\.0\.1:8080(/[^']*)'\n((?:    \S.*\n)+)", text)
        self.assertIsNotNone(m, "the README's curl example")
        kind, body, path, shown = m.groups()
        status, answer = self.svc.request("POST", path, body, kind)
        self.assertEqual(200, status)
        self.assertEqual([line[4:] for line in shown.splitlines()], answer.splitlines())
        row = answer.splitlines()[1].split(",")
        label, n, e, h = body.split()
        want = fylktrans("--from", "1", "--to", "22", stdin=body + "\n")[label]
        self.assertEqual(want[:4], row[1:5])

    # ---- Refusals -----------------------------------------------------------------------

    def test_bad_requests_are_refused_with_the_field(self):
        ok = {"source": 1, "target": 22, "points": [[50157.292, -17879.711]]}
        cases = [  # (name, body, query, content type, status, field, words in the message)
            ("no source", {"target": 22, "points": []}, "", "application/json", 400, "source", "missing"),
            ("unknown tavi", dict(ok, source=99), "", "application/json", 400, "source", "unknown Tavi code 99"),
            ("unknown epsg", dict(ok, target="EPSG:4326"), "", "application/json", 400, "target", "none of our systems"),
            ("greenwich", dict(ok, target="EPSG:4273"), "", "application/json", 400, "target", "Oslo"),
            ("bad zone", dict(ok, target="7:40"), "", "application/json", 400, "target", "target zone 0..36, not 40"),
            ("source zone 0", dict(ok, source="7:0"), "", "application/json", 400, "source", "source zone 31..36"),
            ("bad type", dict(ok, target={"type": 9}), "", "application/json", 400, "target", "unknown system type"),
            ("bad basis", dict(ok, basis="both"), "", "application/json", 400, "basis", "old"),
            ("bad height model", dict(ok, height_model="/etc/passwd"), "", "application/json", 400,
             "height_model", "none of the service's height models"),
            ("bad extra points", dict(ok, extra_points="../x"), "", "application/json", 400, "extra_points",
             "none of the service's sets"),
            ("file as a member", dict(ok, extra_points_file="/tmp/x"), "", "application/json", 400,
             "extra_points_file", "unknown member"),
            ("unknown parameter", ok, "?library=/tmp", "application/json", 400, "library", "unknown parameter"),
            ("given twice", ok, "?source=1", "application/json", 400, "source", "both in the query and in the body"),
            ("point of one", dict(ok, points=[[1]]), "", "application/json", 400, "points[0]", "[N, E]"),
            ("string coordinate", dict(ok, points=[[1, "2"]]), "", "application/json", 400, "points[0][1]", "number"),
            ("object without e", dict(ok, points=[{"n": 1}]), "", "application/json", 400, "points[0]", "\"e\""),
            ("points not an array", dict(ok, points={}), "", "application/json", 400, "points", "array"),
            ("no points", {"source": 1, "target": 22}, "", "application/json", 400, "points", "missing"),
            ("not json", "{\"source\": 1,", "", "application/json", 400, None, "not JSON"),
            ("json array", "[1, 2]", "", "application/json", 400, None, "JSON object"),
            ("deep json", "[" * 100000 + "]" * 100000, "", "application/json", 400, None, "nested deeper"),
            ("other type", {"type": "Point", "coordinates": [1, 2]}, "?source=1&target=22", "application/geo+json",
             400, "type", "FeatureCollection"),
            ("bad geometry", {"type": "FeatureCollection", "features": [{"type": "Feature", "geometry": {
                "type": "Circle", "coordinates": [1, 2]}}]}, "?source=1&target=22", "application/geo+json", 400,
             "features[0].geometry.type", "unknown geometry type"),
            ("short position", {"type": "FeatureCollection", "features": [{"type": "Feature", "geometry": {
                "type": "Point", "coordinates": [1]}}]}, "?source=1&target=22", "application/geo+json", 400,
             "features[0].geometry.coordinates", "position"),
            ("csv without systems", "1 2\n", "", "text/csv", 400, "source", "missing"),
            ("form body", "a=1", "?source=1&target=22", "application/x-www-form-urlencoded", 415, None, "content type"),
            ("too many points", dict(ok, points=[[50157.292, -17879.711]] * (MAX_POINTS + 1)), "",
             "application/json", 400, "points", "limit of %d" % MAX_POINTS),
            ("too many csv lines", "1 2\n" * (MAX_POINTS + 1), "?source=1&target=22", "text/csv", 400, "points",
             "limit"),
            ("too many values", {"source": 1, "target": 22, "points": [[1, 2]] * ((16 * MAX_POINTS + 100000) // 2 + 1)},
             "", "application/json", 400, "points", "keys and values, more than the service's limit of 5000"),
            ("too many positions", {"type": "FeatureCollection", "features": [{"type": "Feature", "geometry": {
                "type": "MultiPoint", "coordinates": [[1, 2]] * (MAX_POINTS + 1)}}]}, "?source=1&target=22",
             "application/geo+json", 400, "features", "limit"),
        ]
        for name, body, query, kind, status, field, words in cases:
            with self.subTest(name):
                got, answer = self.transform(body, query, kind)
                self.assertEqual(status, got, answer)
                self.assertIn(words, answer["error"])
                self.assertEqual(field, answer.get("field"))
        # None of them stopped the service.
        self.assertEqual(200, self.transform(ok)[0])

    def test_size_limit_and_unknown_paths(self):
        big = {"source": 1, "target": 22, "pad": "x" * MAX_BODY, "points": []}
        status, answer = self.transform(big)
        self.assertEqual(413, status)
        self.assertIn("limit of %d bytes" % MAX_BODY, answer["error"])
        status, answer = self.svc.request("GET", "/api/v1/nothing")
        self.assertEqual(404, status)
        for path in ("/../../etc/passwd", "/%2e%2e/%2e%2e/etc/passwd", "/api/v1/layers/..%2f..%2fetc"):
            with self.subTest(path):
                status, answer = self.svc.request("GET", path)
                self.assertIn(status, (400, 404))
                self.assertNotIn("root:", str(answer))

    def test_time_limit(self):
        # Points scattered over 6 km by 6 km through fylkren, which keeps no
        # work from one point for the next there: well beyond 100 ms on one
        # worker, however fast the machine (fylkold's points of a walk take
        # under a microsecond each once their common points are kept).
        points = [[47157.292 + (k * 7919) % 6007, -20879.711 + (k * 104729) % 5003]
                  for k in range(150000)]
        start = time.monotonic()
        status, answer = self.transform({"source": 1, "target": 22, "basis": "renovated",
                                         "points": points}, svc=self.slow)
        self.assertEqual(408, status, answer)
        self.assertIn("limit of 100 ms", answer["error"])
        self.assertLess(time.monotonic() - start, 5)
        # The worker is free again: a small request is answered.
        status, answer = self.transform({"source": 1, "target": 22, "points": points[:10]}, svc=self.slow)
        self.assertEqual(200, status, answer)

    # ---- Many clients, slow clients ------------------------------------------------------

    def test_200_requests_at_once(self):
        points = example_points()
        _, ref = self.transform({"source": 1, "target": 22, "points": points})

        def one(k):
            basis = "renovated" if k % 2 else "old"
            status, answer = self.transform({"source": 1, "target": 22, "basis": basis,
                                             "points": points[k % 14:] + points[:k % 14]})
            return k, basis, status, answer

        with concurrent.futures.ThreadPoolExecutor(200) as pool:
            results = list(pool.map(one, range(200)))
        _, ren = self.transform({"source": 1, "target": 22, "basis": "renovated", "points": points})
        for k, basis, status, answer in results:
            self.assertEqual(200, status)
            want = (ren if basis == "renovated" else ref)["points"]
            rotated = want[k % 14:] + want[:k % 14]
            self.assertEqual([p["coordinates"] for p in rotated], [p["coordinates"] for p in answer["points"]])

    def test_slow_client_does_not_hold_the_others(self):
        slow = socket.create_connection(("127.0.0.1", self.svc.port))
        slow.sendall(b"POST /api/v1/transform HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                     b"Content-Length: 1000\r\n\r\n{\"source\": 1,")
        idle = socket.create_connection(("127.0.0.1", self.svc.port))  # sends nothing at all
        start = time.monotonic()
        for _ in range(20):
            status, _ = self.transform({"source": 1, "target": 22, "points": [[50157.292, -17879.711]]})
            self.assertEqual(200, status)
        self.assertLess(time.monotonic() - start, 0.9, "the others waited for the slow client")
        # The read timeout (1 s) closes both.
        for s in (slow, idle):
            s.settimeout(10)
            data = b""
            while True:
                chunk = s.recv(4096)
                if not chunk:
                    break
                data += chunk
            s.close()
            self.assertNotIn(b"200 OK", data)

    # ---- The other endpoints -----------------------------------------------------------------

    def test_systems_version_health_openapi_layers(self):
        status, systems = self.svc.request("GET", "/api/v1/systems")
        self.assertEqual(200, status)
        self.assertEqual(25, len(systems["tavi_codes"]))
        self.assertEqual({"tavi": 22, "epsg": 25832}, {k: systems["tavi_codes"][10][k] for k in ("tavi", "epsg")})
        self.assertEqual(["LUVREF96.BIN"], systems["height_models"])
        self.assertEqual([{"name": "pne", "mode": "replace"}], systems["extra_points"])
        _, version = self.svc.request("GET", "/api/v1/version")
        done = subprocess.run([FYLKTRANS, "version", "--basis", "both"], capture_output=True, text=True)
        lines = done.stdout.splitlines()
        self.assertEqual("fylk " + version["package"], lines[0])
        self.assertTrue(lines[1].startswith("fylkold %s  %s" % (version["fylkold"]["version"],
                                                                 version["fylkold"]["information"])))
        self.assertTrue(lines[2].startswith("fylkren " + version["fylkren"]["version"]))
        status, health = self.svc.request("GET", "/api/v1/health")
        self.assertEqual((200, "ok", 4), (status, health["status"], health["workers_per_engine"]))
        status, description = self.svc.request("GET", "/api/v1/openapi.json")
        self.assertEqual((200, "3.0.3"), (status, description["openapi"]))
        self.assertIn("/api/v1/transform", description["paths"])
        status, layers = self.svc.request("GET", "/api/v1/layers")
        self.assertEqual(200, status)
        self.assertEqual(sorted(["county_area", "common_points_fylkold", "common_points_fylkren",
                                 "quality_fylkren"]), sorted(layers))
        status, area = self.svc.request("GET", "/api/v1/layers/common_points_fylkold")
        self.assertEqual((200, 798), (status, len(area["features"])))
        status, page = self.svc.request("GET", "/")
        self.assertEqual(200, status)
        self.assertIn("leaflet/leaflet.js", page)
        status, _ = self.svc.request("GET", "/leaflet/leaflet.js")
        self.assertEqual(200, status)


class StopTest(unittest.TestCase):
    def test_sigterm_answers_the_request_under_way_and_exits_0(self):
        svc = Service("--workers", "1", "--timeout", "30", "--max-points", "200000", "--max-body", str(64 << 20))
        points = [[50157.292 + k % 1000, -17879.711 + k % 777] for k in range(40000)]
        result = {}

        def convert():
            result["answer"] = svc.request("POST", "/api/v1/transform",
                                           {"source": 1, "target": 22, "points": points})

        t = threading.Thread(target=convert)
        t.start()
        time.sleep(0.2)
        self.assertEqual(0, svc.stop())
        t.join()
        status, answer = result["answer"]
        self.assertEqual(200, status)
        self.assertEqual(40000, answer["converted"])
        log = "".join(svc.lines)
        self.assertIn("SIGTERM: stopping", log)
        self.assertRegex(log, r'"POST /api/v1/transform" 200 \d+ bytes 40000 points')
        self.assertTrue(log.rstrip().endswith("fylk-serve: stopped"))

    def test_bad_start_up_is_refused(self):
        cases = [
            (["--port", "70000"], "--port takes a whole number"),
            (["--extra-points", "x=/nonexistent"], "is no file"),
            (["--height-model", "/nonexistent"], "is no file"),
            (["--library-dir", "/nonexistent"], "cannot set up fylkold"),
            (["--frobnicate"], "unknown argument"),
        ]
        for args, words in cases:
            with self.subTest(args):
                done = subprocess.run([SERVE, "--port", "0", *args], capture_output=True, text=True, timeout=30)
                self.assertEqual(2, done.returncode)
                self.assertIn(words, done.stderr)


if __name__ == "__main__":
    unittest.main()

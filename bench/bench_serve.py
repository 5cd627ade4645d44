#!/usr/bin/env python3
"""Points per second through fylk-serve against fylktrans --jobs on the same
points (MRB 1948 axis 1 -> EUREF89 UTM 32, both deliverables).

    bench/bench_serve.py [BUILD_DIR [POINTS]]

The points (random over the county, kept where fylkold converts them) are
made once into BUILD_DIR/bench/serve-points-POINTS.txt.  fylktrans converts
the file with one job per core (output to /dev/null); the service, started
with one worker per core, gets the same points as JSON requests of BATCH
points sent by CLIENTS curl processes at once (xargs -P; the answers, JSON,
to /dev/null), timed from the first request to the last answer.  Also the
time of a request of one point, one client (Python's http.client, one
connection kept open).  Best of 3 runs each.  Needs curl.
"""

import concurrent.futures
import http.client
import json
import os
import random
import re
import signal
import subprocess
import sys
import time

BATCH = 10000
CLIENTS = 8

here = os.path.dirname(os.path.abspath(__file__))
build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "build"))
count = int(sys.argv[2]) if len(sys.argv) > 2 else 200000
fylktrans = os.path.join(build, "fylktrans")
serve = os.path.join(build, "fylk-serve")
cores = os.cpu_count()
path = os.path.join(build, "bench", "serve-points-%d.txt" % count)

if not os.path.exists(path):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    rng = random.Random(20261231)
    candidates = ["%.3f %.3f %.3f" % (rng.uniform(-30000, 230000), rng.uniform(-115000, 90000),
                                      rng.uniform(0, 800)) for _ in range(count * 16 // 10)]
    out = subprocess.run([fylktrans, "--from", "1", "--to", "22", "-q"], input="\n".join(candidates) + "\n",
                         capture_output=True, text=True).stdout.splitlines()
    kept = [c for c, o in zip(candidates, out) if o.split()[-1] == "0"][:count]
    with open(path, "w") as f:
        f.write("\n".join(kept) + "\n")
with open(path) as f:
    points = [[float(x) for x in line.split()] for line in f if line.strip()]
assert len(points) == count, "short file " + path


def best(fn, runs=3):
    return min(fn() for _ in range(runs))


def time_fylktrans(basis):
    def run():
        start = time.perf_counter()
        subprocess.run([fylktrans, "--basis", basis, "--from", "1", "--to", "22", "-q", "--jobs", str(cores), path],
                       stdout=subprocess.DEVNULL, check=True)
        return time.perf_counter() - start
    return best(run)


proc = subprocess.Popen([serve, "--port", "0", "--max-points", str(BATCH), "--max-body", str(64 << 20),
                         "--timeout", "600", "--threads", str(2 * CLIENTS)],
                        stderr=subprocess.PIPE, text=True)
port = int(re.search(r":(\d+)/", proc.stderr.readline()).group(1))
# The log (one line a request) is read and dropped.
drain = concurrent.futures.ThreadPoolExecutor(1)
drain.submit(lambda: [None for _ in proc.stderr])


def post(conn, basis, pts):
    body = json.dumps({"source": 1, "target": 22, "basis": basis, "points": pts}).encode()
    conn.request("POST", "/api/v1/transform", body=body, headers={"Content-Type": "application/json"})
    res = conn.getresponse()
    answer = json.loads(res.read())
    assert res.status == 200 and answer["converted"] == len(pts), answer
    return answer


def time_service(basis):
    folder = os.path.join(build, "bench", "serve-batches-%d-%s" % (count, basis))
    if not os.path.isdir(folder):
        os.makedirs(folder)
        for k in range(0, len(points), BATCH):
            with open(os.path.join(folder, "%06d.json" % k), "w") as f:
                json.dump({"source": 1, "target": 22, "basis": basis, "points": points[k:k + BATCH]}, f)
    files = sorted(os.path.join(folder, name) for name in os.listdir(folder))
    url = "http://127.0.0.1:%d/api/v1/transform" % port

    def run():
        start = time.perf_counter()
        subprocess.run(["xargs", "-P", str(CLIENTS), "-I{}", "curl", "-s", "-f", "-o", "/dev/null",
                        "-H", "Content-Type: application/json", "--data-binary", "@{}", url],
                       input="\n".join(files) + "\n", text=True, check=True)
        return time.perf_counter() - start
    return best(run)


def time_one_point(basis):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
    times = []
    for k in range(300):
        start = time.perf_counter()
        post(conn, basis, [points[k]])
        times.append(time.perf_counter() - start)
    conn.close()
    times.sort()
    return times[len(times) // 2]


try:
    print("%d points, MRB 1948 axis 1 -> EUREF89 UTM 32, %d cores; service: JSON requests of %d points from %d "
          "curl clients" % (count, cores, BATCH, CLIENTS))
    print("| | fylkold | fylkren |")
    print("|---|---:|---:|")
    rows = {"ft": [], "sv": [], "one": []}
    for basis in ("old", "renovated"):
        rows["ft"].append(count / time_fylktrans(basis))
        rows["sv"].append(count / time_service(basis))
        rows["one"].append(time_one_point(basis) * 1000)
    print("| `fylktrans --jobs %d` (points/s) | %.0f | %.0f |" % (cores, *rows["ft"]))
    print("| `fylk-serve`, %d workers (points/s) | %.0f | %.0f |" % (cores, *rows["sv"]))
    print("| service / fylktrans | %.2f | %.2f |" % tuple(s / f for s, f in zip(rows["sv"], rows["ft"])))
    print("| one point, one client (ms a request, median of 300) | %.2f | %.2f |" % tuple(rows["one"]))
finally:
    proc.send_signal(signal.SIGTERM)
    proc.wait(timeout=60)

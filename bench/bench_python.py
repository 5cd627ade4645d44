"""The Python module on the points of a file (N E H per line; made by
bench/bench_throughput.sh), MRB 1948 axis 1 -> EUREF89 UTM 32, fylkold and
fylkren:

  engine      the batch engine called directly (fylk.arrays.BatchEngine) on
              the prepared columns: the engine's own time
  numpy       Library.transform on the N x 3 array (checks, result arrays)
  per point   Library.transform on a list of tuples (a sample of the points)
  pyproj      pyproj's Transformer with a Helmert pipeline of the same shape
              (inverse TM on Bessel, geocentric, 7-parameter Helmert, UTM 32
              on GRS80) on the same arrays, one thread

Best of three runs; all cores unless said.  usage:
  PYTHONPATH=python FYLK_LIBRARY_DIR=build /usr/bin/python3 bench/bench_python.py FILE
"""

import os
import sys
import time

import numpy as np

import fylk
from fylk import arrays

PIPELINE = ("+proj=pipeline +step +inv +proj=tmerc +lat_0=58 +lon_0=6.05625 +k=1 +x_0=0 +y_0=0 "
            "+ellps=bessel +step +proj=cart +ellps=bessel +step +proj=helmert +x=-315.4 "
            "+y=-103.9 +z=-456.2 +rx=-5.12 +ry=1.35 +rz=-3.71 +s=-4.8 "
            "+convention=position_vector +step +inv +proj=cart +ellps=GRS80 "
            "+step +proj=utm +zone=32 +ellps=GRS80")
SAMPLE = 50000


def best(call, runs=3):
    times = []
    for _ in range(runs):
        t0 = time.perf_counter()
        call()
        times.append(time.perf_counter() - t0)
    return min(times)


def main():
    points = np.loadtxt(sys.argv[1], dtype=np.float64)
    count = len(points)
    cores = os.cpu_count()
    print("%d points, best of 3 (ns a point; %d cores)" % (count, cores))
    print("%-8s %10s %10s %8s %12s %10s" % ("basis", "engine", "numpy", "ratio", "per point",
                                            "numpy/1"))
    n, e, h = (np.ascontiguousarray(points[:, k]) for k in range(3))
    for basis in ("old", "renovated"):
        lib = fylk.Library(basis, private=True)
        out = [np.empty(count) for _ in range(3)] + [np.empty(count, dtype=np.int16), None]
        engine = arrays.BatchEngine(basis, lib.path, {"height": None, "extra": None})
        systems = arrays._Systems(0, 1, 0, 22, 0)
        raw = best(lambda: engine.convert(systems, n, e, h, out))
        assert (out[3] <= 0).all()
        numpy_path = best(lambda: lib.transform(1, 22, points, workers=None))
        one = best(lambda: lib.transform(1, 22, points, workers=1), runs=1)
        sample = [tuple(p) for p in points[:SAMPLE]]
        per_point = best(lambda: lib.transform(1, 22, sample), runs=1)
        engine.close()
        print("%-8s %10.0f %10.0f %7.2fx %12.0f %10.0f" % (
            lib.basis, raw / count * 1e9, numpy_path / count * 1e9, numpy_path / raw,
            per_point / SAMPLE * 1e9, one / count * 1e9))
        if basis == "renovated":
            renovated_numpy = numpy_path
    try:
        import pyproj
    except ImportError:
        print("pyproj not found (Debian python3-pyproj): its comparison is left out")
        return
    transformer = pyproj.Transformer.from_pipeline(PIPELINE)
    x, y, z = e.copy(), n.copy(), h.copy()
    pyproj_time = best(lambda: transformer.transform(x, y, z))
    print("pyproj Helmert pipeline: %.0f ns a point; fylkren's numpy path on all cores takes "
          "%.2f times its time" % (pyproj_time / count * 1e9, renovated_numpy / pyproj_time))


if __name__ == "__main__":
    main()

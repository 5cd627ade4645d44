"""The array forms of the Python module (numpy arrays, pandas DataFrames)
through the batch engine, compared bit for bit with the per-point form,
whose results the module's other tests compare with the library."""

import doctest
import os
import sys
import threading
import time
import unittest

import fylk

try:
    import numpy as np
except ImportError:  # the build's configure step requires it when tests must not skip
    np = None
try:
    import pandas as pd
except ImportError:
    pd = None

SOURCE_DIR = os.environ.get("FYLK_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
EXTRA = os.path.join(SOURCE_DIR, "examples", "extra_points_pne.txt")


def axis1_points(count, seed=17):
    """Points on MRB 1948 axis 1 over the county and around it (some fail)."""
    rng = np.random.default_rng(seed)
    return np.column_stack((rng.uniform(-30000, 230000, count), rng.uniform(-115000, 90000, count),
                            rng.uniform(0, 800, count)))


def per_point(lib, method, source, target, points, **kw):
    """The per-point form's results as arrays (NaN where none delivered)."""
    results = getattr(lib, method)(source, target, [tuple(p) for p in points], errors="keep", **kw)
    out = np.array([(r.n, r.e, r.h) if r.n is not None else (np.nan,) * 3 for r in results])
    code = np.array([r.code for r in results], dtype=np.int16)
    zone = np.array([r.zone if r.zone is not None else -1 for r in results], dtype=np.int16)
    return out, code, zone


def same_bits(a, b):
    a, b = np.ascontiguousarray(a), np.ascontiguousarray(b)
    return a.shape == b.shape and a.dtype == b.dtype and a.tobytes() == b.tobytes()


@unittest.skipIf(np is None, "numpy not installed (Debian python3-numpy)")
class ArraysMatchThePerPointForm(unittest.TestCase):
    CASES = [
        # (name, basis, method, source, target, source code to carry the points to, set-up)
        ("fylkold axis 1 to UTM 32", "old", "transform", 1, 22, 1, None),
        ("fylkren to EUREF89 geographic, degrees", "renovated", "transform", 1, 84, 1, None),
        ("fylkren from geographic, extra points added", "renovated", "transform", 84, 1, 84, "add"),
        ("fylkold extra points alone", "old", "transform", 22, 1, 22, "replace"),
        ("fylkren types, zone chosen", "renovated", "transform_types", (4, 1), (7, 0), 1, None),
        ("fylkold types to geocentric", "old", "transform_types", 6, 8, 84, None),
    ]

    def test_every_form_and_worker_count(self):
        carrier = fylk.Library("old", private=True)
        base = axis1_points(3000)
        for name, basis, method, source, target, carry, extra in self.CASES:
            with self.subTest(name):
                lib = fylk.Library(basis, private=True)
                if extra:
                    lib.use_extra_points(EXTRA, extra)
                points = base
                if carry != 1:
                    carried = carrier.transform(1, carry, [tuple(p) for p in base], errors="keep")
                    points = np.array([(r.n, r.e, r.h) if r.ok else tuple(p)
                                       for r, p in zip(carried, base)])
                out, code, zone = per_point(lib, method, source, target, points)
                self.assertTrue((code <= 0).sum() > len(points) // 3)
                self.assertTrue((code > 0).any())
                convert = getattr(lib, method)
                for workers in (1, 3, None):
                    got = convert(source, target, points, errors="keep", workers=workers)
                    self.assertTrue(same_bits(got.points, out), workers)
                    self.assertTrue(same_bits(got.code, code))
                    if method == "transform_types":
                        self.assertTrue(same_bits(got.zone, zone))
                    else:
                        self.assertIsNone(got.zone)
                # Separate columns, strided (a Fortran-ordered array's rows).
                fortran = np.asfortranarray(points)
                cols = convert(source, target, (fortran[:, 0], fortran[:, 1], fortran[:, 2]),
                               errors="keep", workers=2)
                self.assertTrue(same_bits(np.column_stack((cols.n, cols.e, cols.h)), out))
                self.assertTrue(same_bits(cols.code, code))

    def test_two_columns_mean_height_zero_and_seconds_of_arc(self):
        lib = fylk.Library("renovated", private=True)
        points = axis1_points(500)
        points[:, 2] = 0.0
        out, code, _ = per_point(lib, "transform", 1, 84, points, angles="sec")
        got = lib.transform(1, 84, points[:, :2].copy(), errors="keep", angles="sec")
        self.assertTrue(same_bits(got.points, out))
        self.assertTrue(same_bits(got.code, code))

    def test_failures_raise_with_the_first_index_or_are_kept(self):
        lib = fylk.Library("old", private=True)
        points = np.array([[50157.292, -17879.711, 12.4], [900000.0, 0.0, 0.0],
                           [50157.292, -17879.711, 12.4], [950000.0, 0.0, 0.0]])
        with self.assertRaises(fylk.FylkError) as caught:
            lib.transform(1, 22, points)
        self.assertEqual((caught.exception.code, caught.exception.index), (19, 1))
        kept = lib.transform(1, 22, points, errors="keep")
        self.assertEqual(kept.code.tolist(), [0, 19, 0, 19])
        self.assertTrue(np.isnan(kept.points[1]).all() and np.isfinite(kept.points[0]).all())

    def test_a_list_of_one_dimensional_arrays_is_a_sequence_of_points(self):
        lib = fylk.Library("old", private=True)
        point = np.array([50157.292, -17879.711, 12.4])
        results = lib.transform(1, 22, [point, point, point])
        self.assertEqual([type(r) for r in results], [fylk.Result] * 3)
        columns = lib.transform(1, 22, (point, point, point), errors="keep")
        self.assertEqual(columns.code.shape, (3,))

    def test_bad_input_is_refused_before_any_point(self):
        lib = fylk.Library("old", private=True)
        good = axis1_points(10)
        nan = good.copy()
        nan[4, 1] = np.nan
        nan_height = good.copy()
        nan_height[6, 2] = np.nan
        cases = [
            ("columns of different lengths", (good[:, 0], good[:5, 1]), {}, ValueError,
             "different lengths"),
            ("zero workers", good, {"workers": 0}, ValueError, "at least 1"),
            ("a worker count that is no integer", good, {"workers": 2.5}, TypeError, "integer"),
            ("not finite", nan, {}, ValueError, "point 4: coordinates must be finite"),
            ("a height not finite", nan_height, {}, ValueError,
             "point 6: coordinates must be finite"),
            ("four columns", np.zeros((3, 4)), {}, ValueError, "N x 2 or N x 3"),
            ("common points", good, {"common_points": True}, ValueError, "per-point form"),
        ]
        if pd is not None:
            frame = pd.DataFrame({"n": good[:, 0], "e": good[:, 1], "h": good[:, 2]})
            frame.loc[7, "h"] = np.inf
            cases.append(("a height not finite in a DataFrame", frame, {}, ValueError,
                          "point 7: coordinates must be finite"))
        for name, points, kw, error, text in cases:
            with self.subTest(name):
                with self.assertRaisesRegex(error, text):
                    lib.transform(1, 22, points, errors="keep", **kw)
        with self.assertRaisesRegex(ValueError, "unknown Tavi code"):
            lib.transform(1, 99, good)

    def test_a_load_that_cannot_be_made_fails_with_the_reason(self):
        lib = fylk.Library("renovated", private=True)
        saved = os.environ.get("TMPDIR")
        os.environ["TMPDIR"] = "/nonexistent-folder"
        try:
            with self.assertRaisesRegex(OSError, "cannot create a private copy in "
                                                 "/nonexistent-folder"):
                lib.transform(1, 22, axis1_points(10), errors="keep", workers=2)
        finally:
            if saved is None:
                del os.environ["TMPDIR"]
            else:
                os.environ["TMPDIR"] = saved

    def test_the_engine_follows_changes_of_the_set_up(self):
        lib = fylk.Library("renovated", private=True)
        points = axis1_points(2000)
        plain = lib.transform(1, 22, points, errors="keep")
        lib.use_extra_points(EXTRA, "replace")
        alone = lib.transform(1, 22, points, errors="keep")
        out, code, _ = per_point(lib, "transform", 1, 22, points)
        self.assertTrue(same_bits(alone.points, out) and same_bits(alone.code, code))
        self.assertFalse(same_bits(alone.code, plain.code))
        lib.extra_points_off()
        self.assertTrue(same_bits(lib.transform(1, 22, points, errors="keep").points, plain.points))

    def test_libraries_of_one_loaded_copy_share_its_set_up(self):
        first, second = fylk.Library("renovated"), fylk.Library("renovated")
        points = axis1_points(2000)
        plain = second.transform(1, 22, points, errors="keep")
        first.use_extra_points(EXTRA, "replace")
        try:
            alone = second.transform(1, 22, points, errors="keep")
            out, code, _ = per_point(first, "transform", 1, 22, points)
            self.assertTrue(same_bits(alone.points, out) and same_bits(alone.code, code))
            self.assertFalse(same_bits(alone.code, plain.code))
        finally:
            first.extra_points_off()

    def test_threads_with_different_worker_counts_share_one_library(self):
        # Twelve threads on one Library, each call with another worker count,
        # so that nearly every call replaces the engine another thread has
        # just taken.  A very short switch interval lets the threads change
        # between taking an engine and converting with it.
        lib = fylk.Library("renovated", private=True)
        points = axis1_points(40)
        reference = lib.transform(1, 22, points, errors="keep", workers=1)
        results, failures = [], []

        def convert(thread):
            for call in range(15):
                try:
                    r = lib.transform(1, 22, points, errors="keep",
                                      workers=1 + (thread + call) % 4)
                    results.append(same_bits(r.points, reference.points)
                                   and same_bits(r.code, reference.code))
                except Exception as error:  # every failure is counted
                    failures.append(repr(error))

        interval = sys.getswitchinterval()
        sys.setswitchinterval(1e-6)
        try:
            threads = [threading.Thread(target=convert, args=(t,)) for t in range(12)]
            for t in threads:
                t.start()
            for t in threads:
                t.join()
        finally:
            sys.setswitchinterval(interval)
        self.assertEqual(failures, [])
        self.assertEqual(results, [True] * 180)
        # The engine of the last call is kept and still converts.
        again = lib.transform(1, 22, points, errors="keep", workers=2)
        self.assertTrue(same_bits(again.points, reference.points))

    def test_the_gil_is_released_while_the_engine_runs(self):
        lib = fylk.Library("renovated", private=True)
        points = axis1_points(60000)
        lib.transform(1, 22, points[:10], errors="keep", workers=1)  # the engine loaded
        done = threading.Event()

        def convert():
            lib.transform(1, 22, points, errors="keep", workers=1)
            done.set()

        worker = threading.Thread(target=convert)
        started = time.monotonic()
        worker.start()
        longest, last = 0.0, time.monotonic()
        while not done.is_set():
            now = time.monotonic()
            longest, last = max(longest, now - last), now
        worker.join()
        took = time.monotonic() - started
        self.assertGreater(took, 0.05)  # long enough to tell
        self.assertLess(longest, took / 2)  # this thread ran on through the conversion


@unittest.skipIf(np is None or pd is None, "numpy or pandas not installed "
                                           "(Debian python3-numpy, python3-pandas)")
class DataFrames(unittest.TestCase):
    def test_named_columns_in_and_out(self):
        lib = fylk.Library("renovated", private=True)
        points = axis1_points(1000)
        frame = pd.DataFrame({"name": ["P%d" % i for i in range(1000)], "north": points[:, 0],
                              "east": points[:, 1], "height": points[:, 2]},
                             index=np.arange(1000) * 3)
        out, code, zone = per_point(lib, "transform_types", (4, 1), (7, 0), points)
        got = lib.transform_types((4, 1), (7, 0), frame, columns=("north", "east", "height"),
                                  out_columns=("N", "E", "H"), errors="keep")
        self.assertEqual(list(got.columns), ["name", "north", "east", "height", "N", "E", "H",
                                             "code", "zone"])
        self.assertTrue(got.index.equals(frame.index))
        self.assertTrue(same_bits(got[["N", "E", "H"]].to_numpy(), out))
        self.assertTrue(same_bits(got["code"].to_numpy(), code))
        self.assertTrue(same_bits(got["zone"].to_numpy(), zone))
        self.assertTrue(got["north"].equals(frame["north"]))  # the input is left as it was
        # Default names n, e, h, converted in place in the copy; no h: heights 0.
        plain = pd.DataFrame({"n": points[:, 0], "e": points[:, 1]})
        converted = lib.transform(1, 22, plain, errors="keep")
        expected = lib.transform(1, 22, np.column_stack((points[:, :2], np.zeros(1000))),
                                 errors="keep")
        self.assertEqual(list(converted.columns), ["n", "e", "h", "code"])
        self.assertTrue(same_bits(converted[["n", "e", "h"]].to_numpy(), expected.points))
        with self.assertRaisesRegex(ValueError, "no column 'north'"):
            lib.transform(1, 22, plain, columns=("north", "e"))


def load_tests(loader, tests, pattern):
    """The examples of fylk.arrays, run as written."""
    if np is not None and pd is not None:
        tests.addTests(doctest.DocTestSuite(fylk.arrays))
    return tests


if __name__ == "__main__":
    unittest.main()

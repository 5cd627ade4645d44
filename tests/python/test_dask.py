"""fylk.dask on a real dask.distributed LocalCluster of two worker processes:
a partitioned CSV of 300 000 points converted partition by partition on the
workers, with the job's extra common points in every load, compared bit for
bit with one load converting the whole file serially."""

import doctest
import os
import tempfile
import unittest

import fylk

try:
    import numpy as np
    import pandas as pd
    import dask
    import dask.dataframe as dd
    from dask.distributed import Client, LocalCluster
    import fylk.dask
except ImportError:  # the build's configure step requires them when tests must not skip
    dd = None

SOURCE_DIR = os.environ.get("FYLK_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
EXTRA = os.path.join(SOURCE_DIR, "examples", "extra_points_pne.txt")
POINTS = 300_000
FILES = 6


@unittest.skipIf(dd is None, "Dask not installed (Debian python3-dask, python3-distributed, "
                             "python3-pandas, python3-numpy)")
class DaskCluster(unittest.TestCase):
    def test_partitions_on_two_worker_processes_give_the_serial_result(self):
        rng = np.random.default_rng(48)
        frame = pd.DataFrame({
            "label": ["P%06d" % i for i in range(POINTS)],
            "n": np.round(rng.uniform(-30000, 230000, POINTS), 3),
            "e": np.round(rng.uniform(-115000, 90000, POINTS), 3),
            "h": np.round(rng.uniform(0, 800, POINTS), 2),
        })
        with tempfile.TemporaryDirectory() as folder:
            for k, part in enumerate(np.array_split(np.arange(POINTS), FILES)):
                frame.iloc[part].to_csv(os.path.join(folder, "part-%d.csv" % k), index=False)
            # The serial result: one load, set up alike, the whole file in order.
            whole = pd.concat([pd.read_csv(os.path.join(folder, "part-%d.csv" % k))
                               for k in range(FILES)], ignore_index=True)
            serial_lib = fylk.Library("renovated", private=True)
            serial_lib.use_extra_points(EXTRA, "add")
            serial = serial_lib.transform(1, 22, whole, errors="keep", workers=1)
            plain = fylk.Library("renovated", private=True).transform(1, 22, whole, errors="keep")

            with LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                              dashboard_address=None) as cluster, Client(cluster) as client:
                survey = dd.read_csv(os.path.join(folder, "part-*.csv"), blocksize=None)
                self.assertEqual(survey.npartitions, FILES)
                job = fylk.dask.transform(survey, 1, 22, basis="renovated", extra_points=EXTRA,
                                          errors="keep")
                held = client.persist(job)
                client.wait_for_workers(2)
                from dask.distributed import wait
                wait(held)
                holders = [w for w, keys in client.has_what().items() if keys]
                self.assertGreaterEqual(len(holders), 2)  # both processes converted
                result = held.compute().reset_index(drop=True)

        self.assertEqual(list(result.columns), ["label", "n", "e", "h", "code"])
        self.assertTrue(result["label"].equals(serial["label"]))
        for column in ("n", "e", "h", "code"):
            self.assertEqual(result[column].dtype, serial[column].dtype)
            self.assertEqual(result[column].to_numpy().tobytes(),
                             serial[column].to_numpy().tobytes(), column)
        # The extra points took effect in the workers' loads.
        self.assertGreater(int((result["n"].to_numpy() != plain["n"].to_numpy()).sum()), 1000)
        self.assertTrue(((result["code"] <= 0).sum() > POINTS // 2))


@unittest.skipIf(dd is None, "Dask not installed (Debian python3-dask, python3-distributed, "
                             "python3-pandas, python3-numpy)")
class Systems(unittest.TestCase):
    def test_systems_are_read_as_the_library_reads_them(self):
        survey = pd.DataFrame({"n": [50157.292, 66823.71], "e": [-17879.711, 2543.37],
                               "h": [12.4, 231.8]})
        frame = dd.from_pandas(survey, npartitions=2)
        lib = fylk.Library("old", private=True)
        for source, target in [("EPSG:27391", "EPSG:25832"), ((4, 1), np.int64(7)),
                               ([4, 1], (7, 0)), ((4, 1), "epsg:4258")]:
            with self.subTest(source=source, target=target):
                out = fylk.dask.transform_types(frame, source, target).compute(
                    scheduler="synchronous")
                expected = lib.transform_types(source, target, survey)
                self.assertTrue(out.reset_index(drop=True).equals(expected))
        with self.assertRaises(TypeError):  # refused on the client, before any partition
            fylk.dask.transform_types(frame, True, (7, 0))


@unittest.skipIf(dd is None, "Dask not installed (Debian python3-dask, python3-distributed, "
                             "python3-pandas, python3-numpy)")
class SetUpOfEachJob(unittest.TestCase):
    def test_jobs_in_one_thread_that_differ_in_the_extra_points_mode_get_their_own_loads(self):
        # One thread (the synchronous scheduler) runs the jobs one after the
        # other: each must get the results of a load set up as it asks.
        rng = np.random.default_rng(5)
        survey = pd.DataFrame({"n": rng.uniform(60000, 140000, 400),
                               "e": rng.uniform(-60000, 20000, 400), "h": 10.0})
        frame = dd.from_pandas(survey, npartitions=2)
        results = {}
        for mode in ("add", "replace", "add"):
            with self.subTest(mode=mode):
                got = fylk.dask.transform(frame, 1, 22, basis="old", extra_points=EXTRA,
                                          extra_mode=mode, errors="keep").compute(
                    scheduler="synchronous").reset_index(drop=True)
                lib = fylk.Library("old", private=True)
                lib.use_extra_points(EXTRA, mode)
                expected = lib.transform(1, 22, survey, errors="keep")
                self.assertTrue(got.equals(expected))
                results[mode] = got
        # The two modes do differ on these points.
        apart = np.hypot(results["add"]["n"] - results["replace"]["n"],
                         results["add"]["e"] - results["replace"]["e"])
        self.assertGreater(float(np.nanmax(apart)), 0.01)


@unittest.skipIf(dd is None, "Dask not installed (Debian python3-dask, python3-distributed, "
                             "python3-pandas, python3-numpy)")
class Failures(unittest.TestCase):
    def test_a_failure_names_the_point_by_its_place_in_the_whole_frame(self):
        # Ten points in partitions of 4, 3 and 3 rows (each partition's own
        # index counting from 0, as read_csv gives it); one point far north
        # of the county in the first, a middle or the last partition.  The
        # process scheduler carries the error back by pickling it.
        lib = fylk.Library("renovated", private=True)
        for row in (0, 2, 5, 9):
            survey = pd.DataFrame({"n": [50157.292] * 10, "e": [-17879.711] * 10})
            survey.loc[row, "n"] = 900000.0
            parts = [survey.iloc[a:b].reset_index(drop=True) for a, b in ((0, 4), (4, 7), (7, 10))]
            frame = dd.from_delayed([dask.delayed(p) for p in parts], meta=survey.iloc[:0])
            with self.assertRaises(fylk.FylkError) as whole:
                lib.transform(1, 22, survey)
            self.assertEqual(whole.exception.index, row)
            for scheduler in ("synchronous", "threads", "processes"):
                with self.subTest(row=row, scheduler=scheduler):
                    with self.assertRaises(fylk.FylkError) as caught:
                        fylk.dask.transform(frame, 1, 22, basis="renovated").compute(
                            scheduler=scheduler)
                    self.assertEqual((caught.exception.code, caught.exception.index), (19, row))
                    self.assertEqual(str(caught.exception), str(whole.exception))
            # With errors="keep" the same frame converts, the failure in its code.
            kept = fylk.dask.transform(frame, 1, 22, basis="renovated", errors="keep").compute(
                scheduler="synchronous")
            self.assertEqual(kept["code"].tolist().index(19), row)


def load_tests(loader, tests, pattern):
    """The examples of fylk.dask (on a LocalCluster), run as written."""
    if dd is not None:
        tests.addTests(doctest.DocTestSuite(fylk.dask))
    return tests


if __name__ == "__main__":
    unittest.main()

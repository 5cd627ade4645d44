"""Converting a Dask DataFrame partition by partition on the workers of a
``dask.distributed`` cluster (or any Dask scheduler)::

    >>> import dask.dataframe as dd, pandas as pd
    >>> from dask.distributed import Client, LocalCluster
    >>> import fylk.dask
    >>> cluster = LocalCluster(n_workers=2, processes=False, dashboard_address=None)
    >>> client = Client(cluster)          # on a cluster: Client("tcp://scheduler:8786")
    >>> survey = pd.DataFrame({"name": ["Rv101", "Rv102", "Rv900"],
    ...                        "n": [50157.292, 66823.71, 900000.0],
    ...                        "e": [-17879.711, 2543.37, 0.0], "h": [12.4, 231.8, 0.0]})
    >>> frame = dd.from_pandas(survey, npartitions=2)   # or dd.read_csv("/shared/survey/*.csv")
    >>> out = fylk.dask.transform(frame, 1, 22, basis="renovated", errors="keep")
    >>> out.compute().round(3)            # or out.to_parquet("/shared/survey-utm32/")
        name            n           e      h  code
    0  Rv101  6483496.719  310112.560   12.4   -13
    1  Rv102  6499251.894  331246.354  231.8    -2
    2  Rv900          NaN         NaN    NaN    19
    >>> client.close(); cluster.close()

Every partition is converted on the worker that holds it, through the batch
engine of that worker's process: each worker thread keeps a private load of
the deliverable (and the engine its own loads), set up with the job's
height model and extra common points before its first point, so that every
load of the job is set up alike.  The result of each point is bit for bit
the one a single load converting the whole frame serially gives.

The job's set-up (``height_model=``, ``extra_points=`` and ``extra_mode=``)
travels as file names: the height-model grid and the extra points file must
be readable under the same path on every worker (a shared folder, or the
same installation).  The workers import this module and find
the libraries as any process does (``FYLK_LIBRARY_DIR``, the installation
the package belongs to, ``library=``).

The output has the input's columns with the coordinate columns converted
(``out_columns`` names other columns for them) and ``code`` (and ``zone``
for ``transform_types``), as ``Library.transform`` gives for a pandas
DataFrame.

With ``errors="raise"`` (the default) a point that fails raises
``FylkError`` when the frame is computed, its ``index`` the point's place
in the whole frame (0 for its first row), whatever the partitions' own
indexes; where several partitions hold failures, the error raised is that
of the first partition to fail, not always the earliest point.  For this
each partition waits until the partitions before it have been counted (it
is read once all the same).  ``errors="keep"`` converts every partition on
its own and gives the failures in ``code``.
"""

import os
import threading

from ._binding import basis_name
from ._library import Library
from ._results import FylkError
from ._systems import type_zone
from .arrays import output_columns

__all__ = ["transform", "transform_types"]

_LOCAL = threading.local()


def transform(frame, from_code, to_code, *, basis="old", columns=("n", "e", "h"),
              out_columns=None, angles="deg", errors="raise", height_model=None,
              extra_points=None, extra_mode="add", library=None, workers=1):
    """Converts a Dask DataFrame between Tavi codes, partition by partition on
    the workers.  ``workers`` is the engine's threads per partition (1: the
    cluster's own parallelism does the work)."""
    job = _job(basis, height_model, extra_points, extra_mode, library, workers,
               ("transform", from_code, to_code), columns, out_columns, angles, errors)
    return _convert_frame(frame, job)


def transform_types(frame, source, target, *, basis="old", columns=("n", "e", "h"),
                    out_columns=None, angles="deg", errors="raise", height_model=None,
                    extra_points=None, extra_mode="add", library=None, workers=1):
    """As transform, with the systems as ``Library.transform_types`` takes
    them (a type, a (type, zone) pair or "EPSG:n"); the output has a
    ``zone`` column.  Without ``height_model``, a road through EUREF89
    geocentric coordinates takes each worker's default grid."""
    job = _job(basis, height_model, extra_points, extra_mode, library, workers,
               ("transform_types", type_zone(source), type_zone(target)), columns,
               out_columns, angles, errors)
    return _convert_frame(frame, job)


def _convert_frame(frame, job):
    """The frame converted partition by partition.  With errors="raise" a
    FylkError's index is the point's place in the whole frame: each partition
    is handed the number of rows before it, the sum of the lengths of the
    partitions before it.  Each partition is still read once (its length and
    its conversion are two tasks on the same data) and converted as soon as
    the partitions before it have been counted."""
    meta = _meta(frame, job)
    if job["errors"] != "raise":
        return frame.map_partitions(_convert_partition, job, meta=meta)
    import operator

    import dask
    import dask.dataframe as dd
    count = dask.delayed(len, pure=True)
    add = dask.delayed(operator.add, pure=True)
    convert = dask.delayed(_convert_partition, pure=True)
    parts, before = [], 0
    for part in frame.to_delayed():
        parts.append(convert(part, job, before))
        before = add(before, count(part))
    return dd.from_delayed(parts, meta=meta, divisions=frame.divisions, verify_meta=False)


def _job(basis, height_model, extra_points, extra_mode, library, workers, call, columns,
         out_columns, angles, errors):
    if extra_mode not in ("add", "replace"):
        raise ValueError("extra_mode must be 'add' or 'replace', not %r" % (extra_mode,))
    absolute = lambda path: None if path is None else os.path.abspath(os.fsdecode(path))
    return {
        "basis": basis_name(basis), "library": absolute(library),
        "height_model": absolute(height_model), "extra_points": absolute(extra_points),
        "extra_mode": extra_mode, "workers": workers, "call": call,
        "columns": tuple(columns), "out_columns": None if out_columns is None else tuple(out_columns),
        "angles": angles, "errors": errors,
    }


def _meta(frame, job):
    """The output's empty frame: the input's columns, the coordinates as
    float64, code (and zone) as int16."""
    import numpy as np
    meta = frame._meta.copy()
    for name in output_columns(job["columns"], job["out_columns"]):
        meta[name] = np.array([], dtype=np.float64)
    meta["code"] = np.array([], dtype=np.int16)
    if job["call"][0] == "transform_types":
        meta["zone"] = np.array([], dtype=np.int16)
    return meta


def _library(job):
    """This thread's load, set up for the job (made once per set-up)."""
    key = (job["basis"], job["library"], job["height_model"], job["extra_points"],
           job["extra_mode"])
    cache = getattr(_LOCAL, "libraries", None)
    if cache is None:
        cache = _LOCAL.libraries = {}
    lib = cache.get(key)
    if lib is None:
        lib = Library(job["basis"], path=job["library"], private=True)
        if job["height_model"] is not None:
            lib.set_height_model(job["height_model"])
        if job["extra_points"] is not None:
            lib.use_extra_points(job["extra_points"], job["extra_mode"])
        cache[key] = lib
    return lib


def _convert_partition(partition, job, rows_before=0):
    """One partition converted; rows_before: the rows of the frame before it,
    added to the index of a FylkError so that it names the point's place in
    the whole frame."""
    lib = _library(job)
    method, source, target = job["call"]
    try:
        return getattr(lib, method)(source, target, partition, angles=job["angles"],
                                    errors=job["errors"], workers=job["workers"],
                                    columns=job["columns"], out_columns=job["out_columns"])
    except FylkError as error:
        if error.index is None or not rows_before:
            raise
        raise FylkError(error.code, error.meaning, rows_before + error.index,
                        error.result) from None

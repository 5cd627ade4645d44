"""Arrays of points through the batch engine (``libfylkbatch.so``).

``Library.transform`` and ``Library.transform_types`` come here when the
points are numpy arrays or a pandas DataFrame::

    >>> import numpy as np, pandas as pd, fylk
    >>> lib = fylk.Library("renovated")
    >>> points = np.array([[50157.292, -17879.711, 12.4], [66823.71, 2543.37, 231.8]])
    >>> out = lib.transform(1, 22, points)            # an N x 2 or N x 3 array
    >>> out.points.dtype, out.points.shape, out.code.dtype   # N x 3 float64, N int16
    (dtype('float64'), (2, 3), dtype('int16'))
    >>> out.points.round(3).tolist(), out.code.tolist()
    ([[6483496.719, 310112.56, 12.4], [6499251.894, 331246.354, 231.8]], [-13, -2])
    >>> n, e, h = points.T
    >>> out = lib.transform(1, 22, (n, e, h))         # a tuple of separate 1-D arrays
    >>> out.n.round(3).tolist(), out.e.round(3).tolist(), out.h.tolist(), out.code.tolist()
    ([6483496.719, 6499251.894], [310112.56, 331246.354], [12.4, 231.8], [-13, -2])
    >>> df = pd.DataFrame({"name": ["Rv101", "Rv102"], "n": n, "e": e, "h": h})
    >>> lib.transform(1, 22, df, columns=("n", "e", "h")).round(3)
        name            n           e      h  code
    0  Rv101  6483496.719  310112.560   12.4   -13
    1  Rv102  6499251.894  331246.354  231.8    -2
    >>> lib.transform_types((4, 1), (7, 0), points).zone.tolist()   # the chosen zones
    [32, 32]

The engine converts on ``workers`` threads (default: one per core), each with
a private load of the deliverable set up as the Library (height model, extra
common points and their mode), and releases the GIL while it runs (ctypes
does for every foreign call).  The results are bit for bit those of the
per-point form.  A failed point raises ``FylkError`` with its index, or with
``errors="keep"`` comes back with NaN coordinates (codes 1..199) and its
code.  A DataFrame comes back as a copy with the coordinate columns
converted and the columns ``code`` (and ``zone`` for ``transform_types``)
added; ``out_columns`` names other columns for the results.
"""

import contextlib
import ctypes
import os
import sys
import threading
from typing import NamedTuple, Optional

from . import _versions
from ._results import FylkError, check_errors
from ._systems import angle_scales

__all__ = ["PointArrays", "ColumnArrays", "BatchEngine", "is_array_input", "find_engine"]

_ENGINE_FILE = "libfylkbatch.so"
_NAMES = 160

_OK, _BAD_ARGUMENT = 0, 1
_HEIGHT_NONE, _HEIGHT_FILE, _HEIGHT_INI = 0, 1, 2


class PointArrays(NamedTuple):
    """Results of an N x 2 or N x 3 array: ``points`` N x 3, ``code`` and,
    for ``transform_types``, ``zone`` (else None)."""
    points: object
    code: object
    zone: Optional[object] = None


class ColumnArrays(NamedTuple):
    """Results of separate n, e, h arrays."""
    n: object
    e: object
    h: object
    code: object
    zone: Optional[object] = None


class _In(ctypes.Structure):
    _fields_ = [("data", ctypes.c_void_p), ("length", ctypes.c_size_t),
                ("stride", ctypes.c_ssize_t)]


class _Out(ctypes.Structure):
    _fields_ = [("data", ctypes.c_void_p), ("length", ctypes.c_size_t),
                ("stride", ctypes.c_ssize_t)]


class _Job(ctypes.Structure):
    _fields_ = [(name, _In) for name in ("n", "e", "h")] + \
               [(name, _Out) for name in ("n_out", "e_out", "h_out", "code", "zone", "used",
                                          "names")]


class _Systems(ctypes.Structure):
    _fields_ = [("by_type", ctypes.c_int), ("from_", ctypes.c_int16),
                ("from_zone", ctypes.c_int16), ("to", ctypes.c_int16),
                ("to_zone", ctypes.c_int16)]


class _Options(ctypes.Structure):
    _fields_ = [("basis", ctypes.c_int), ("library", ctypes.c_char_p),
                ("height_mode", ctypes.c_int), ("height_model", ctypes.c_char_p),
                ("extra_points", ctypes.c_char_p), ("extra_mode", ctypes.c_int),
                ("workers", ctypes.c_int), ("chunk", ctypes.c_size_t),
                ("copy_dir", ctypes.c_char_p)]


_DLLS = {}
_DLLS_GUARD = threading.Lock()


def find_engine(library_path=None):
    """The path (or bare name) of libfylkbatch.so: beside the deliverable,
    in FYLK_LIBRARY_DIR (the development link or the SONAME
    libfylkbatch.so.1), or the SONAME for the dynamic loader's own search."""
    folders = []
    if library_path and os.sep in library_path:
        folders.append(os.path.dirname(library_path))
    env = os.environ.get("FYLK_LIBRARY_DIR")
    if env:
        folders.append(env)
    soname = _versions.soname(_ENGINE_FILE)
    for folder in folders:
        for file in (_ENGINE_FILE, soname):
            candidate = os.path.join(folder, file)
            if os.path.isfile(candidate):
                return candidate
    return soname


def _engine_dll(path):
    with _DLLS_GUARD:
        dll = _DLLS.get(path)
        if dll is None:
            dll = ctypes.CDLL(path, mode=getattr(os, "RTLD_LOCAL", 0) | getattr(os, "RTLD_NOW", 0))
            char_p, size_t = ctypes.c_char_p, ctypes.c_size_t
            dll.fylkbatch_options_init.argtypes = [ctypes.POINTER(_Options)]
            dll.fylkbatch_options_init.restype = None
            dll.fylkbatch_cores.argtypes = []
            dll.fylkbatch_cores.restype = ctypes.c_int
            dll.fylkbatch_open.argtypes = [ctypes.POINTER(_Options),
                                           ctypes.POINTER(ctypes.c_void_p), char_p, size_t]
            dll.fylkbatch_open.restype = ctypes.c_int
            dll.fylkbatch_close.argtypes = [ctypes.c_void_p]
            dll.fylkbatch_close.restype = None
            dll.fylkbatch_convert.argtypes = [ctypes.c_void_p, ctypes.POINTER(_Systems),
                                              ctypes.POINTER(_Job), char_p, size_t]
            dll.fylkbatch_convert.restype = ctypes.c_int
            _DLLS[path] = dll
        return dll


class BatchEngine:
    """Worker threads with private loads of one deliverable, each set up
    alike.  ``setup`` is the Library's set-up record: ``height`` None,
    ("file", path) or ("ini",); ``extra`` None or (path, mode 1 or 2)."""

    def __init__(self, basis, library_path, setup, workers=None, chunk=None):
        self._dll = _engine_dll(find_engine(library_path))
        options = _Options()
        self._dll.fylkbatch_options_init(ctypes.byref(options))
        options.basis = 1 if basis == "old" else 2
        # Kept alive for the call: ctypes holds no reference to c_char_p data.
        keep = []

        def text(value):
            raw = os.fsencode(value)
            keep.append(raw)
            return raw

        if library_path and os.sep in library_path:
            options.library = text(library_path)
        height = setup.get("height")
        if height is not None and height[0] == "file":
            options.height_mode = _HEIGHT_FILE
            options.height_model = text(height[1])
        elif height is not None:
            options.height_mode = _HEIGHT_INI
        extra = setup.get("extra")
        if extra is not None:
            options.extra_points = text(extra[0])
            options.extra_mode = extra[1]
        if workers is not None:
            options.workers = _count(workers, "workers")
        if chunk is not None:
            options.chunk = _count(chunk, "chunk")
        handle = ctypes.c_void_p()
        message = ctypes.create_string_buffer(512)
        status = self._dll.fylkbatch_open(ctypes.byref(options), ctypes.byref(handle), message,
                                          len(message))
        _check(status, message)
        self._lock = threading.Lock()
        self._handle = handle
        self.workers = options.workers
        # The Library's engine cache: calls using this engine now, and
        # whether a newer engine has replaced it (see _engine_for).
        self._users = 0
        self._retired = False

    def close(self):
        lock = getattr(self, "_lock", None)
        if lock is None:
            return
        with lock:  # not while a job runs
            handle, self._handle = self._handle, None
            if handle:
                self._dll.fylkbatch_close(handle)

    __del__ = close

    def convert(self, systems, n, e, h, outputs):
        """Converts float64 arrays n, e, h (h may be None) into the arrays
        of ``outputs`` (n, e, h, code, zone; zone may be None)."""
        job = _Job()
        job.n, job.e = _column(_In, n), _column(_In, e)
        if h is not None:
            job.h = _column(_In, h)
        names = ("n_out", "e_out", "h_out", "code", "zone")
        for name, array in zip(names, outputs):
            if array is not None:
                setattr(job, name, _column(_Out, array))
        message = ctypes.create_string_buffer(512)
        with self._lock:  # one job at a time per engine; the GIL is released
            status = self._dll.fylkbatch_convert(self._handle, ctypes.byref(systems),
                                                 ctypes.byref(job), message, len(message))
        _check(status, message)


def _check(status, message):
    """An engine call's failure, with its message: ValueError for a bad
    argument, OSError for the others (a load or set-up that cannot be made,
    a failed task, no memory)."""
    if status != _OK:
        text = message.value.decode("utf-8", "replace")
        raise ValueError(text) if status == _BAD_ARGUMENT else OSError(text)


def _count(value, what):
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError("%s must be an integer, not %r" % (what, value))
    if value < 1:
        raise ValueError("%s must be at least 1, not %d" % (what, value))
    return value


def _column(kind, array):
    if array.ndim != 1:
        raise ValueError("expected a 1-D column")
    return kind(array.ctypes.data, array.shape[0], array.strides[0] if array.shape[0] else 0)


def is_array_input(points):
    """True for a 2-D numpy array, a pandas DataFrame, or a tuple of 2 or 3
    separate 1-D numpy arrays (n, e[, h])."""
    numpy = sys.modules.get("numpy")
    if numpy is None:
        return False
    pandas = sys.modules.get("pandas")
    if pandas is not None and isinstance(points, pandas.DataFrame):
        return True
    if isinstance(points, numpy.ndarray):
        return points.ndim == 2
    # A tuple of columns; a list of 1-D arrays stays a sequence of points.
    if isinstance(points, tuple) and len(points) in (2, 3):
        return all(isinstance(p, numpy.ndarray) and p.ndim == 1 for p in points)
    return False


# Guards every Library's cached engine and the count of calls using it.
_ENGINES_GUARD = threading.Lock()


@contextlib.contextmanager
def _engine_for(library, workers, chunk):
    """The Library's engine for its current set-up (made anew when the
    set-up, the worker count or the chunk changed), lent to one call.  An
    engine that a later call replaced is closed when the last call that
    took it has finished with it, never under a call that still uses it."""
    with _ENGINES_GUARD:
        engine = _cached_engine(library, workers, chunk)
        engine._users += 1
    try:
        yield engine
    finally:
        with _ENGINES_GUARD:
            engine._users -= 1
            finished = engine._retired and engine._users == 0
        if finished:
            engine.close()


def _cached_engine(library, workers, chunk):
    setup = library._setup_record()
    key = (workers, chunk, repr(sorted(setup.items())))
    cached = getattr(library, "_batch_engine", None)
    if cached is not None and cached[0] == key:
        return cached[1]
    if cached is not None:
        library._batch_engine = None
        old = cached[1]
        old._retired = True
        if old._users == 0:  # else the last call using it closes it
            old.close()
    engine = BatchEngine(library.basis, library.path, setup, workers, chunk)
    library._batch_engine = (key, engine)
    return engine


def transform(library, systems, src, dst, points, angles, errors, zone_asked, workers,
              columns=None, out_columns=None, chunk=None):
    """The array forms of Library.transform and transform_types."""
    import numpy as np

    scale_in, scale_out = angle_scales(angles, src, dst)
    check_errors(errors)
    pandas = sys.modules.get("pandas")
    frame = None
    if pandas is not None and isinstance(points, pandas.DataFrame):
        frame = points
        names = tuple(columns) if columns is not None else ("n", "e", "h")
        if len(names) not in (2, 3):
            raise ValueError("columns names 2 or 3 columns (n, e[, h]), not %r" % (names,))
        missing = [c for c in names[:2] if c not in frame.columns]
        if missing:
            raise ValueError("the DataFrame has no column %r" % (missing[0],))
        present = [c for c in names if c in frame.columns]
        cols = [frame[c].to_numpy(dtype=np.float64) for c in present]
        shape = "frame"
    elif isinstance(points, np.ndarray):
        if points.shape[1:] not in ((2,), (3,)):
            raise ValueError("expected an N x 2 or N x 3 array, not of shape %r"
                             % (points.shape,))
        cols = [points[:, k] for k in range(points.shape[1])]
        shape = "array"
    else:
        cols = list(points)
        shape = "columns"
    needed = 3 if src == "geocentric" else 2
    if len(cols) < needed:
        raise ValueError("expected X, Y and Z for EUREF89 geocentric coordinates")
    cols = [np.asarray(c, dtype=np.float64) for c in cols]
    for k, c in enumerate(cols):
        if not np.isfinite(c).all():
            index = int(np.flatnonzero(~np.isfinite(c))[0])
            raise ValueError("point %d: coordinates must be finite" % index)
    n, e = cols[0], cols[1]
    if scale_in != 1.0:
        n, e = n * scale_in, e * scale_in
    h = cols[2] if len(cols) == 3 else None
    count = n.shape[0]
    out_n, out_e, out_h = (np.empty(count) for _ in range(3))
    code = np.empty(count, dtype=np.int16)
    zone = np.empty(count, dtype=np.int16) if zone_asked is not None else None
    with _engine_for(library, workers, chunk) as engine:
        engine.convert(systems, n, e, h, (out_n, out_e, out_h, code, zone))
    failed = (code > 0) & (code < 200)
    if scale_out != 1.0:
        out_n /= scale_out
        out_e /= scale_out
    out_n[failed] = np.nan
    out_e[failed] = np.nan
    out_h[failed] = np.nan
    if errors == "raise" and (code > 0).any():
        index = int(np.flatnonzero(code > 0)[0])
        raise FylkError(int(code[index]), index=index)
    if shape == "array":
        return PointArrays(np.column_stack((out_n, out_e, out_h)), code, zone)
    if shape == "columns":
        return ColumnArrays(out_n, out_e, out_h, code, zone)
    result = frame.copy()
    for name, values in zip(output_columns(names, out_columns), (out_n, out_e, out_h)):
        result[name] = values
    result["code"] = code
    if zone is not None:
        result["zone"] = zone
    return result


def output_columns(columns, out_columns):
    """The DataFrame columns of the n, e, h results: ``out_columns``, else
    the input columns (and "h" after a frame's n and e alone)."""
    if out_columns is not None:
        targets = tuple(out_columns)
    else:
        targets = tuple(columns) + (() if len(columns) == 3 else ("h",))
    if len(targets) != 3:
        raise ValueError("out_columns names 3 columns (n, e, h), not %r" % (targets,))
    return targets

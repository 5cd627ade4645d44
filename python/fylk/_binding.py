"""The ctypes binding of a deliverable: its file, its loading (the one shared
copy of a process, or a private copy loaded from a temporary file), the
signatures of its entry points bound by their underscored exports, the
state that belongs to one loaded copy, and the deliverable's identification.
"""

import ctypes
import os
import shutil
import tempfile
import threading

from . import _places, _versions

FILES = {"old": "libfylkold.so", "renovated": "libfylkren.so"}
_BASIS_ALIASES = {"old": "old", "fylkold": "old",
                  "renovated": "renovated", "ren": "renovated", "fylkren": "renovated"}
_VERSIONS = _versions.DELIVERABLES  # VRlutr of each deliverable

i16 = ctypes.c_int16
i32 = ctypes.c_int32
f64 = ctypes.c_double
byref = ctypes.byref


def basis_name(basis):
    """"old" or "renovated" for a name of a deliverable, or ValueError."""
    try:
        return _BASIS_ALIASES[basis]
    except (KeyError, TypeError):
        raise ValueError("basis must be 'old' or 'renovated', not %r" % (basis,)) from None


def _candidates(basis, path):
    return _places.library_candidates(FILES[basis], path)


def find_library(basis="old", path=None):
    """The path (or bare name) of the deliverable that ``Library`` would load."""
    basis = basis_name(basis)
    for candidate in _candidates(basis, path):
        if os.sep not in candidate or os.path.isfile(candidate):
            return candidate
    return _candidates(basis, path)[-1]


def name_argument(path):
    """A file name as the entry points take it: its bytes and a reference to
    its length in 16 bits."""
    name = os.fsencode(path)
    return name, byref(i16(min(len(name), 32767)))


class LoadedCopy:
    """What belongs to one loaded copy of a deliverable rather than to a
    Library object: the lock that serialises its calls and whether its height
    model has been set up.  Library objects of one file share one copy (the
    loader loads a file once), so they share this too; a private copy has its
    own."""

    def __init__(self):
        self.lock = threading.Lock()
        self.height_model_set = False
        # The set-up the batch engine repeats in each of its loads:
        # "height": None | ("file", path) | ("ini",); "extra": None | (path, mode).
        self.setup = {"height": None, "extra": None}


_COPIES = {}
_COPIES_GUARD = threading.Lock()


def _signatures():
    char_p = ctypes.c_char_p
    p16, p32, pf = ctypes.POINTER(i16), ctypes.POINTER(i32), ctypes.POINTER(f64)
    return {
        "VRlutr": (None, [p16, p16]),
        "Influtr": (None, [char_p, p16]),
        "InitLutrf": (None, [p16]),
        "InitLuTrans": (None, [char_p, p16, p16]),
        "GetVref": (None, [char_p, p16, p16]),
        "TaviTrans": (i32, [p16, pf, pf, pf, p16, pf, pf, pf, p16]),
        "TaviTrans2": (i32, [p16, pf, pf, pf, p16, pf, pf, pf, p16,
                             p32, pf, pf, char_p, p32, char_p]),
        "GeoTrans": (None, [p16, p16, pf, pf, pf, p16, p16, pf, pf, pf, p16]),
        "GeoTrans2": (None, [p16, p16, pf, pf, pf, p16, p16, pf, pf, pf, p16,
                             p32, pf, pf, char_p, p32, char_p]),
        "bxtran": (None, [pf, pf, pf, pf, pf, pf, pf, pf, p32]),
        "gdec": (None, [pf, pf, pf, p16]),
        "finomr": (None, [pf, pf, p32]),
        "finomr2": (None, [pf, pf, p32, pf, pf, p32]),
        "EkstrapktOn": (None, [char_p, p16, p16, p16]),
        "EkstrapktOff": (None, []),
        "SkrivFellespkt": (None, [char_p, p16, p16]),
        "FinnAkse": (None, [pf, p32]),
        "FinnSone": (None, [pf, p32]),
        "merskl": (None, [p16, pf, pf, p16, pf, pf]),
        "grmise": (None, [pf, p16, p16, pf]),
        "T844": (None, [pf, pf, p16, p16, p16]),
    }


def _load(candidate, private):
    mode = getattr(os, "RTLD_LOCAL", 0) | getattr(os, "RTLD_NOW", 0)
    if not private:
        return ctypes.CDLL(candidate, mode=mode)
    if os.sep not in candidate:
        raise OSError("a private copy needs the library file itself")
    # The loader loads a file once per process: a copy under another name
    # is a load of its own, with its own state.
    fd, copy = tempfile.mkstemp(prefix="fylk-", suffix=".so")
    try:
        with os.fdopen(fd, "wb") as out, open(candidate, "rb") as src:
            shutil.copyfileobj(src, out)
        return ctypes.CDLL(copy, mode=mode)
    finally:
        os.unlink(copy)


class Binding:
    """The loaded deliverable with its entry points bound (``_fn``), the lock
    of its loaded copy (``_lock``) and the copy's set-up record
    (``_setup``): the low-level part of ``Library``."""

    def __init__(self, basis="old", path=None, private=False):
        self.basis = basis_name(basis)
        tried = []
        handle = None
        for candidate in _candidates(self.basis, path):
            if os.sep in candidate and not os.path.isfile(candidate):
                tried.append("%s: no such file" % candidate)
                continue
            try:
                handle = _load(candidate, private)
                self.path = candidate
                break
            except OSError as exc:
                tried.append("%s: %s" % (candidate, exc))
        if handle is None:
            raise OSError("cannot load %s (set FYLK_LIBRARY_DIR or pass path=); tried:\n  %s"
                          % (FILES[self.basis], "\n  ".join(tried)))
        self._dll = handle
        if private:
            self._copy = LoadedCopy()
        else:
            key = os.path.realpath(self.path) if os.sep in self.path else self.path
            with _COPIES_GUARD:
                self._copy = _COPIES.setdefault(key, LoadedCopy())
        self._lock = self._copy.lock
        self._setup = self._copy.setup
        self._bind()
        # The file must be the deliverable asked for: each names itself by
        # its version.
        found = self.version()
        if found != _VERSIONS[self.basis]:
            raise OSError("%s is not %s: it identifies itself as version %d.%d" % (
                self.path, FILES[self.basis], found[0], found[1]))

    def _bind(self):
        self._fn = {}
        for name, (restype, argtypes) in _signatures().items():
            try:
                fn = getattr(self._dll, "_" + name)
            except AttributeError:
                if name == "SkrivFellespkt" and self.basis == "renovated":
                    continue
                raise OSError("%s lacks the entry point _%s" % (self.path, name)) from None
            fn.restype = restype
            fn.argtypes = argtypes
            self._fn[name] = fn

    def version(self):
        """(major, minor): 5.1 for fylkold, 3.3 for fylkren."""
        major, minor = i16(), i16()
        with self._lock:
            self._fn["VRlutr"](byref(major), byref(minor))
        return major.value, minor.value

    def info(self):
        """The deliverable's information text."""
        text = ctypes.create_string_buffer(64)
        length = i16()
        with self._lock:
            self._fn["Influtr"](text, byref(length))
        return text.raw[:max(0, min(64, length.value))].decode("latin-1")

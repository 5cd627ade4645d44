"""Python binding of fylk, the Revaruvo coordinate-transformation libraries.

Loads one deliverable (``libfylkold.so``, county formula on the older MRB 1948
basis, or ``libfylkren.so``, the renovated basis) with ctypes, binding every
entry point by its underscored export as any host does, and offers::

    import fylk
    lib = fylk.Library("old")                  # or "renovated"
    r = lib.transform(1, 22, (-17879.711, 50157.292, 12.4))
    r.n, r.e, r.h, r.code, r.quality_class
    rs = lib.transform(1, 22, [(n1, e1, h1), (n2, e2)])   # a list of results
    r = lib.transform_types((4, 1), (7, 0), (n, e, h))     # r.zone: the chosen zone

Systems are Tavi codes (``transform``) or system types with their zone or axis
(``transform_types``); ``fylk.TAVI_CODES`` and ``fylk.SYSTEM_TYPES`` name them.
Both also take ``"EPSG:n"`` for a system with an EPSG code (``fylk.EPSG``, read
from ``epsg.txt``, the converter's table too); the coordinates stay in the
library's order, northing (latitude) first, whatever the EPSG axis order.
Coordinates are (northing, easting, height) in metres for plane systems,
(latitude, longitude, height) for geographic ones and (X, Y, Z) for EUREF89
geocentric.  Angles are in decimal degrees unless ``angles="sec"`` asks for
the library's own seconds of arc; MRB 1948 geographic longitudes (Tavi code 9,
system type 5) are counted from the Oslo meridian, as in the library.

A failed point raises ``FylkError`` (its ``code`` is the library's error code,
``meaning`` the code in words, ``index`` the point's place in a sequence);
``errors="keep"`` returns it as a result with ``ok`` false instead.  A
negative code is a delivered result with fylkren's quality class.

Where the library is looked for: the ``path`` argument (a file or a folder),
the folder in ``FYLK_LIBRARY_DIR``, the library folder of the installation
this package belongs to, the ``build`` folder of the source tree, and the
dynamic loader's own search.  The entry points are not re-entrant: calls to
one loaded library are serialised by a lock.
"""

import collections.abc
import ctypes
import math
import numbers
import os
import shutil
import tempfile
import threading
from typing import NamedTuple, Optional

from .epsg import (EPSG, EpsgIdentity, epsg_of_tavi, epsg_of_type, parse_epsg_name,
                   system_of_epsg)

__all__ = [
    "Library", "Result", "FylkError", "MapSheet",
    "TAVI_CODES", "SYSTEM_TYPES", "code_meaning", "find_library",
    "EPSG", "EpsgIdentity", "epsg_of_tavi", "epsg_of_type", "system_of_epsg",
]

_PACKAGE_DIR = os.path.dirname(os.path.abspath(__file__))

try:  # written by the installation
    from . import _install
except ImportError:  # the source tree
    _install = None

_FILES = {"old": "libfylkold.so", "renovated": "libfylkren.so"}
_BASIS_ALIASES = {"old": "old", "fylkold": "old",
                  "renovated": "renovated", "ren": "renovated", "fylkren": "renovated"}
_DEFAULT_GRID = "LUVREF96.BIN"
_VERSIONS = {"old": (5, 1), "renovated": (3, 3)}  # VRlutr of each deliverable

# Tavi codes: (name, kind) with kind "plane", "geographic" or "geocentric".
TAVI_CODES = {
    **{k: ("MRB 1948 axis %d" % k, "plane") for k in range(1, 9)},
    9: ("MRB 1948 geographic (longitude from Oslo)", "geographic"),
    **{20 + z - 30: ("EUREF89 UTM zone %d" % z, "plane") for z in range(31, 37)},
    **{z: ("ED50 UTM zone %d" % z, "plane") for z in range(31, 37)},
    50: ("ED50 geographic", "geographic"),
    53: ("local plane system, axis-1 form", "plane"),
    54: ("local plane system, axis-2 form", "plane"),
    84: ("EUREF89 geographic", "geographic"),
}

# System types of transform_types: (name, kind).
SYSTEM_TYPES = {
    2: ("ED50 geographic", "geographic"),
    3: ("ED50 UTM (zone 31..36, 0 = choose)", "plane"),
    4: ("MRB 1948 projection axis (1..8, 0 = choose)", "plane"),
    5: ("MRB 1948 geographic (longitude from Oslo)", "geographic"),
    6: ("EUREF89 geographic", "geographic"),
    7: ("EUREF89 UTM (zone 31..36, 0 = choose)", "plane"),
    8: ("EUREF89 geocentric (uses the height model)", "geocentric"),
    10: ("local plane system (form 1 or 2; target 0 = own axis, -1 = other)", "plane"),
}

_MEANINGS = {
    1: "name length 128 or more, or lutrfnor.ini without a usable [Geoide section",
    5: "a file cannot be opened",
    10: "national formula: cell search beyond its northern limit",
    19: "source coordinates outside the range of their system, "
        "or the point lies outside the county area",
    20: "county formula without common points",
    34: "local plane zone out of range, or no common family of axes or zones",
    35: "unknown system, or no road joins the pair",
    41: "national formula: axis out of range",
    42: "national formula: zone out of range",
    43: "national formula: northing outside the axis's range",
    51: "projection: bad direction",
    52: "projection: bad ellipsoid",
    53: "projection: latitude out of reach",
    54: "projection: inverse latitude below 0",
    60: "a coordinate, or a result, is not a finite number",
    61: "geocentric conversion: semi-axis out of range",
    62: "geocentric conversion: flattening out of range",
    63: "geocentric conversion: latitude out of range",
    64: "geocentric conversion: longitude out of range",
    70: "height model: the grid file cannot be read",
    71: "height model: the point lies outside the grid, or the grid has no data there",
    73: "height model: the grid file is missing or not a height grid",
    76: "backward county link: no axis for the longitude",
    77: "wanted axis outside 1..8 or UTM zone outside 1..60",
    78: "the road gives no finite result",
    90: "road between ED50 and EUREF89 for a point outside the county area",
    96: "automatic national axis: no axis for the longitude",
}

_EXTRA_POINTS_MEANINGS = {
    1: "file name of 128 characters or more",
    5: "the file cannot be opened",
    63: "more than 2500 points",
    65: "no zone or axis item in the header, or a number field of a data line does not read",
    66: "zone not 30..36 or axis not 1..8 in the header",
    67: "the header line cannot be read",
    69: "the file cannot be opened for reading",
}


def code_meaning(code):
    """The meaning of a transformation's code in words."""
    if code == 0:
        return "success"
    if code < 0:
        return "delivered, quality class %d of the county formula" % code
    if code >= 200:
        inner = _MEANINGS.get(code - 200, "height model lookup failed")
        return inner + "; coordinates computed with a height-model value of 0"
    return _MEANINGS.get(code, "failure")


class FylkError(Exception):
    """A failure reported by the library: ``code`` and its ``meaning``.

    ``index`` is the place of the point in a sequence (None for one point),
    ``result`` the failed result (coordinates None unless delivered)."""

    def __init__(self, code, meaning=None, index=None, result=None):
        self.code = code
        self.meaning = meaning if meaning is not None else code_meaning(code)
        self.index = index
        self.result = result
        where = "" if index is None else " (point %d)" % index
        super().__init__("error %d%s: %s" % (code, where, self.meaning))


class Result(NamedTuple):
    """One transformed point.  ``zone`` is the zone or axis the library chose
    for a target zone of 0 (else the target zone); ``count`` and ``names``
    are fylkold's common points (with ``common_points=True``; count None when
    the road did not pass through the county formula)."""
    n: Optional[float]
    e: Optional[float]
    h: Optional[float]
    code: int
    zone: Optional[int] = None
    count: Optional[int] = None
    names: tuple = ()

    @property
    def ok(self):
        """True when the point converted (code 0 or a quality class)."""
        return self.code <= 0

    @property
    def quality_class(self):
        """fylkren's quality class (-1..-7, -11..-17), or None."""
        return self.code if self.code < 0 else None


class MapSheet(NamedTuple):
    sheet: Optional[int]
    quadrant: Optional[int]
    status: int  # 0 found, 1 near a border, 2 renumbered, -1 no sheet


def _candidates(basis, path):
    name = _FILES[basis]
    if path:
        return [path] if os.path.isfile(path) else [os.path.join(path, name)]
    found = []
    env = os.environ.get("FYLK_LIBRARY_DIR")
    if env:
        found.append(os.path.join(env, name))
    if _install is not None:
        found.append(os.path.normpath(os.path.join(_PACKAGE_DIR, _install.LIBRARY_DIR, name)))
    else:
        found.append(os.path.normpath(os.path.join(_PACKAGE_DIR, "..", "..", "build", name)))
    found.append(name)  # the dynamic loader's own search
    return found


def find_library(basis="old", path=None):
    """The path (or bare name) of the deliverable that ``Library`` would load."""
    basis = _basis(basis)
    for candidate in _candidates(basis, path):
        if os.sep not in candidate or os.path.isfile(candidate):
            return candidate
    return _candidates(basis, path)[-1]


def _basis(basis):
    try:
        return _BASIS_ALIASES[basis]
    except (KeyError, TypeError):
        raise ValueError("basis must be 'old' or 'renovated', not %r" % (basis,)) from None


def _data_dirs():
    dirs = []
    env = os.environ.get("FYLK_DATA_DIR")
    if env:
        dirs.append(env)
    if _install is not None:
        dirs.append(os.path.normpath(os.path.join(_PACKAGE_DIR, _install.DATA_DIR)))
    else:
        dirs.append(os.path.normpath(os.path.join(_PACKAGE_DIR, "..", "..", "data")))
    return dirs


class _LoadedCopy:
    """What belongs to one loaded copy of a deliverable rather than to a
    Library object: the lock that serialises its calls and whether its height
    model has been set up.  Library objects of one file share one copy (the
    loader loads a file once), so they share this too; a private copy has its
    own."""

    def __init__(self):
        self.lock = threading.Lock()
        self.height_model_set = False


_COPIES = {}
_COPIES_GUARD = threading.Lock()

_i16 = ctypes.c_int16
_i32 = ctypes.c_int32
_f64 = ctypes.c_double
_P = ctypes.POINTER


def _signatures():
    char_p = ctypes.c_char_p
    p16, p32, pf = _P(_i16), _P(_i32), _P(_f64)
    return {
        "VRlutr": (None, [p16, p16]),
        "Influtr": (None, [char_p, p16]),
        "InitLutrf": (None, [p16]),
        "InitLuTrans": (None, [char_p, p16, p16]),
        "GetVref": (None, [char_p, p16, p16]),
        "TaviTrans": (_i32, [p16, pf, pf, pf, p16, pf, pf, pf, p16]),
        "TaviTrans2": (_i32, [p16, pf, pf, pf, p16, pf, pf, pf, p16,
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


def _byref(value):
    return ctypes.byref(value)


class Library:
    """One loaded deliverable.

    ``basis``: "old" (fylkold) or "renovated" (fylkren).  ``path``: the
    library file or its folder (default: the search order of the module).
    ``private=True`` loads a private copy with a state of its own (height
    model, extra points); otherwise every Library of the same file in a
    process shares the one loaded copy and its state.
    """

    def __init__(self, basis="old", path=None, private=False):
        self.basis = _basis(basis)
        tried = []
        handle = None
        for candidate in _candidates(self.basis, path):
            if os.sep in candidate and not os.path.isfile(candidate):
                tried.append("%s: no such file" % candidate)
                continue
            try:
                handle = self._load(candidate, private)
                self.path = candidate
                break
            except OSError as exc:
                tried.append("%s: %s" % (candidate, exc))
        if handle is None:
            raise OSError("cannot load %s (set FYLK_LIBRARY_DIR or pass path=); tried:\n  %s"
                          % (_FILES[self.basis], "\n  ".join(tried)))
        self._dll = handle
        if private:
            self._copy = _LoadedCopy()
        else:
            key = os.path.realpath(self.path) if os.sep in self.path else self.path
            with _COPIES_GUARD:
                self._copy = _COPIES.setdefault(key, _LoadedCopy())
        self._lock = self._copy.lock
        self._bind()
        # The file must be the deliverable asked for: each names itself by
        # its version.
        found = self.version()
        if found != _VERSIONS[self.basis]:
            raise OSError("%s is not %s: it identifies itself as version %d.%d" % (
                self.path, _FILES[self.basis], found[0], found[1]))

    @staticmethod
    def _load(candidate, private):
        mode = getattr(os, "RTLD_LOCAL", 0) | getattr(os, "RTLD_NOW", 0)
        if not private:
            return ctypes.CDLL(candidate, mode=mode)
        if os.sep not in candidate:
            raise OSError("a private copy needs the library file itself")
        fd, copy = tempfile.mkstemp(prefix="fylk-", suffix=".so")
        try:
            with os.fdopen(fd, "wb") as out, open(candidate, "rb") as src:
                shutil.copyfileobj(src, out)
            return ctypes.CDLL(copy, mode=mode)
        finally:
            os.unlink(copy)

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

    # ---- identification ---------------------------------------------------

    def version(self):
        """(major, minor): 5.1 for fylkold, 3.3 for fylkren."""
        major, minor = _i16(), _i16()
        with self._lock:
            self._fn["VRlutr"](_byref(major), _byref(minor))
        return major.value, minor.value

    def info(self):
        """The deliverable's information text."""
        text = ctypes.create_string_buffer(64)
        length = _i16()
        with self._lock:
            self._fn["Influtr"](text, _byref(length))
        return text.raw[:max(0, min(64, length.value))].decode("latin-1")

    # ---- transformations --------------------------------------------------

    def transform(self, from_code, to_code, points, *, angles="deg", errors="raise",
                  common_points=False):
        """Converts one point (a sequence of 2 or 3 numbers) or a sequence of
        points between Tavi codes (or "EPSG:n" of a system that has a Tavi
        code); returns a Result or a list of Results."""
        from_code, to_code = _tavi_code(from_code), _tavi_code(to_code)
        src = self._kind(TAVI_CODES, from_code, "Tavi code")
        dst = self._kind(TAVI_CODES, to_code, "Tavi code")
        from_code, to_code = int(from_code), int(to_code)
        fc, tc = _i16(from_code), _i16(to_code)
        call = self._call_tavi(fc, tc, common_points)
        return self._run(call, src, dst, points, angles, errors, None)

    def transform_types(self, source, target, points, *, angles="deg", errors="raise",
                        common_points=False):
        """As transform, with systems named by (type, zone) pairs or by a
        type alone (zone 0); a target zone of 0 lets the library choose and
        the choice comes back in Result.zone."""
        (ft, fz), (tt, tz) = self._type_zone(source), self._type_zone(target)
        src = self._kind(SYSTEM_TYPES, ft, "system type")
        dst = self._kind(SYSTEM_TYPES, tt, "system type")
        if 8 in (ft, tt):
            self._ensure_height_model()
        call = self._call_types(_i16(ft), _i16(fz), _i16(tt), tz, common_points)
        return self._run(call, src, dst, points, angles, errors, tz)

    @staticmethod
    def _type_zone(system):
        if isinstance(system, str) and parse_epsg_name(system) is not None:
            row = system_of_epsg(system)
            return row.type, row.zone
        if _is_integer(system):
            return _int16(system, "system type"), 0
        if not isinstance(system, (tuple, list)) or len(system) != 2:
            raise TypeError("a system is a type or a (type, zone) pair, not %r" % (system,))
        t, z = system
        return _int16(t, "system type"), _int16(z, "zone")

    @staticmethod
    def _kind(table, key, what):
        key = _int16(key, what)
        try:
            return table[key][1]
        except KeyError:
            raise ValueError("unknown %s %r" % (what, key)) from None

    def _call_tavi(self, fc, tc, common_points):
        n, e, h = _f64(), _f64(), _f64()
        no, eo, ho, err = _f64(), _f64(), _f64(), _i16()
        if not common_points:
            fn = self._fn["TaviTrans"]
            args = (_byref(fc), _byref(n), _byref(e), _byref(h), _byref(tc),
                    _byref(no), _byref(eo), _byref(ho), _byref(err))

            def call(pn, pe, ph):
                n.value, e.value, h.value = pn, pe, ph
                fn(*args)
                return no.value, eo.value, ho.value, err.value, None, None, ()
            return call
        fn = self._fn["TaviTrans2"]
        status, pass1, pass2, count = _i32(), _f64(), _f64(), _i32()
        pass3 = ctypes.create_string_buffer(b" " * 8, 8)
        names = ctypes.create_string_buffer(b" " * 160, 160)

        def call(pn, pe, ph):
            n.value, e.value, h.value = pn, pe, ph
            count.value = -1
            fn(_byref(fc), _byref(n), _byref(e), _byref(h), _byref(tc), _byref(no), _byref(eo),
               _byref(ho), _byref(err), _byref(status), _byref(pass1), _byref(pass2), pass3,
               _byref(count), names)
            return (no.value, eo.value, ho.value, err.value, None) + _points(count, names)
        return call

    def _call_types(self, ft, fz, tt, tz, common_points):
        n, e, h = _f64(), _f64(), _f64()
        no, eo, ho, err, zone = _f64(), _f64(), _f64(), _i16(), _i16()
        fn = self._fn["GeoTrans2" if common_points else "GeoTrans"]
        status, pass1, pass2, count = _i32(), _f64(), _f64(), _i32()
        pass3 = ctypes.create_string_buffer(b" " * 8, 8)
        names = ctypes.create_string_buffer(b" " * 160, 160)

        def call(pn, pe, ph):
            n.value, e.value, h.value = pn, pe, ph
            zone.value = tz
            args = [_byref(ft), _byref(fz), _byref(n), _byref(e), _byref(h), _byref(tt),
                    _byref(zone), _byref(no), _byref(eo), _byref(ho), _byref(err)]
            if common_points:
                count.value = -1
                fn(*args, _byref(status), _byref(pass1), _byref(pass2), pass3, _byref(count),
                   names)
                return (no.value, eo.value, ho.value, err.value, zone.value) + _points(count, names)
            fn(*args)
            return no.value, eo.value, ho.value, err.value, zone.value, None, ()
        return call

    def _run(self, call, src, dst, points, angles, errors, zone_asked):
        if angles not in ("deg", "sec"):
            raise ValueError("angles must be 'deg' or 'sec', not %r" % (angles,))
        if errors not in ("raise", "keep"):
            raise ValueError("errors must be 'raise' or 'keep', not %r" % (errors,))
        scale_in = 3600.0 if angles == "deg" and src == "geographic" else 1.0
        scale_out = 3600.0 if angles == "deg" and dst == "geographic" else 1.0
        single = _is_point(points)
        results = []
        with self._lock:
            for index, point in enumerate([points] if single else points):
                pn, pe, ph = _unpack(point, src, index if not single else None)
                no, eo, ho, code, zone, count, names = call(pn * scale_in, pe * scale_in, ph)
                if zone_asked is None:
                    zone = None
                if 0 < code < 200:
                    result = Result(None, None, None, code, zone, count, names)
                else:
                    result = Result(no / scale_out, eo / scale_out, ho, code, zone, count, names)
                if code > 0 and errors == "raise":
                    raise FylkError(code, index=None if single else index, result=result)
                results.append(result)
        return results[0] if single else results

    # ---- height model -------------------------------------------------------

    def set_height_model(self, path):
        """Names the height grid file (InitLuTrans)."""
        name = os.fsencode(path)
        err = _i16()
        with self._lock:
            self._fn["InitLuTrans"](name, _byref(_i16(min(len(name), 32767))), _byref(err))
            # Set up, even when it failed: the copy's grid name is now the
            # one asked for (or blank), and no default is put in its place.
            self._copy.height_model_set = True
        if err.value != 0:
            raise FylkError(err.value, "height model %s: %s" % (
                path, "file name of 128 characters or more" if err.value == 1
                else "the file cannot be opened"))

    def height_model_from_ini(self):
        """Takes the grid name from lutrfnor.ini in the current directory
        (InitLutrf); returns its code (0, 1 or 5: with 1 or 5 the default
        name LUVREF96.BIN was taken)."""
        err = _i16()
        with self._lock:
            self._fn["InitLutrf"](_byref(err))
            self._copy.height_model_set = True
        return err.value

    def use_default_height_model(self):
        """The converter's order: lutrfnor.ini in the current directory when
        it exists and is usable, else the grid shipped with fylk
        ($FYLK_DATA_DIR, the installation's share/fylk, the source data/).
        Returns the grid file name in use, or None when none was found."""
        if os.path.isfile("lutrfnor.ini") and self.height_model_from_ini() == 0:
            return self.height_model_file()
        for folder in _data_dirs():
            grid = os.path.join(folder, _DEFAULT_GRID)
            if os.path.isfile(grid):
                self.set_height_model(grid)
                return grid
        return None

    def _ensure_height_model(self):
        """The converter's default set-up, once per loaded copy, unless the
        copy's height model was set up already (by any Library of it)."""
        if not self._copy.height_model_set:
            self.use_default_height_model()

    def height_model_file(self):
        """The stored grid file name (GetVref, blanks in it included), or None
        before any setting."""
        name = ctypes.create_string_buffer(128)
        length, err = _i16(), _i16()
        with self._lock:
            self._fn["GetVref"](name, _byref(length), _byref(err))
        if err.value != 0:
            return None
        # The whole stored name, as the lookups use it: GetVref's length
        # counts only the characters before the first blank.
        return os.fsdecode(name.raw.split(b"\0")[0].rstrip(b" "))

    def height_model_value(self, lat, lon):
        """Height-model value (m) at a EUREF89 position in degrees (gdec);
        the grid is found as for transform_types."""
        self._ensure_height_model()
        la, lo, value, err = _f64(math.radians(lat)), _f64(math.radians(lon)), _f64(), _i16()
        with self._lock:
            self._fn["gdec"](_byref(la), _byref(lo), _byref(value), _byref(err))
        if err.value != 0:
            raise FylkError(err.value)
        return value.value

    # ---- extra common points ------------------------------------------------

    def use_extra_points(self, path, mode="add"):
        """Reads extra common points (EkstrapktOn): mode "add" to the
        built-in points or "replace" them."""
        modes = {"add": 1, "replace": 2}
        if mode not in modes:
            raise ValueError("mode must be 'add' or 'replace', not %r" % (mode,))
        name = os.fsencode(path)
        err = _i16()
        with self._lock:
            self._fn["EkstrapktOn"](name, _byref(_i16(min(len(name), 32767))),
                                    _byref(_i16(modes[mode])), _byref(err))
        if err.value != 0:
            with self._lock:
                self._fn["EkstrapktOff"]()
            raise FylkError(err.value, "extra points %s: %s" % (
                path, _EXTRA_POINTS_MEANINGS.get(err.value, code_meaning(err.value))))

    def extra_points_off(self):
        """Switches the extra common points off (EkstrapktOff)."""
        with self._lock:
            self._fn["EkstrapktOff"]()

    def write_common_points(self, path):
        """fylkold only: writes its common points to a file (SkrivFellespkt)."""
        fn = self._fn.get("SkrivFellespkt")
        if fn is None:
            raise NotImplementedError("fylkren has no listing of its common points")
        name = os.fsencode(path)
        err = _i16()
        with self._lock:
            fn(name, _byref(_i16(min(len(name), 32767))), _byref(err))
        if err.value != 0:
            raise FylkError(err.value, "%s: %s" % (
                path, "file name of 128 characters or more" if err.value == 1
                else "cannot be written"))

    # ---- small services (angles in degrees) ---------------------------------

    def find_axis(self, lon_from_oslo, neighbour=False):
        """MRB 1948 axis for a longitude from the Oslo meridian (FinnAkse)."""
        lon, axis = _f64(math.radians(lon_from_oslo)), _i32(-1 if neighbour else 0)
        with self._lock:
            self._fn["FinnAkse"](_byref(lon), _byref(axis))
        return axis.value

    def find_zone(self, lon, neighbour=False):
        """UTM zone 32..36 for a longitude from Greenwich (FinnSone)."""
        lo, zone = _f64(math.radians(lon)), _i32(-1 if neighbour else 0)
        with self._lock:
            self._fn["FinnSone"](_byref(lo), _byref(zone))
        return zone.value

    def convergence_scale(self, system, axis_or_zone, lat, lon):
        """(meridian convergence in degrees, scale error in ppm) (merskl);
        system "mrb" (axis 1..8), "ed50" or "euref89" (UTM zone)."""
        systems = {"mrb": 1, "ed50": 2, "euref89": 3, 1: 1, 2: 2, 3: 3}
        if system not in systems:
            raise ValueError("system must be 'mrb', 'ed50' or 'euref89', not %r" % (system,))
        s = systems[system]
        axis_or_zone = _int16(axis_or_zone, "axis or zone")
        if (s == 1 and not 1 <= axis_or_zone <= 8) or (s > 1 and not 31 <= axis_or_zone <= 36):
            raise ValueError("axis 1..8 for mrb, UTM zone 31..36 otherwise")
        conv, scale = _f64(), _f64()
        with self._lock:
            self._fn["merskl"](_byref(_i16(s)), _byref(_f64(math.radians(lat))),
                               _byref(_f64(math.radians(lon))), _byref(_i16(axis_or_zone)),
                               _byref(conv), _byref(scale))
        return math.degrees(conv.value), scale.value

    def split_angle(self, seconds):
        """(degrees, minutes, seconds) of an angle in seconds of arc (grmise)."""
        d, m, s = _i16(), _i16(), _f64()
        with self._lock:
            self._fn["grmise"](_byref(_f64(seconds)), _byref(d), _byref(m), _byref(s))
        return d.value, m.value, s.value

    def map_sheet(self, lat, lon):
        """Map sheet and quadrant of a position in degrees (T844)."""
        sheet, quadrant, status = _i16(-1), _i16(-1), _i16()
        with self._lock:
            self._fn["T844"](_byref(_f64(math.radians(lat))), _byref(_f64(math.radians(lon))),
                             _byref(sheet), _byref(quadrant), _byref(status))
        if status.value < 0:
            return MapSheet(None, None, status.value)
        return MapSheet(sheet.value, quadrant.value, status.value)

    def inside_county(self, lat, lon):
        """True when an MRB 1948 position (degrees, from Greenwich) lies in
        the county area (finomr)."""
        inside = _i32()
        with self._lock:
            self._fn["finomr"](_byref(_f64(math.radians(lat))), _byref(_f64(math.radians(lon))),
                               _byref(inside))
        return inside.value == 1

    def county_polygon(self):
        """The county polygon as (lat, lon) pairs in degrees (finomr2)."""
        lat, lon = (_f64 * 7)(), (_f64 * 7)()
        inside, count, zero = _i32(), _i32(), _f64(0.0)
        with self._lock:
            self._fn["finomr2"](_byref(zero), _byref(zero), _byref(inside), lat, lon,
                                _byref(count))
        return [(lat[k], lon[k]) for k in range(max(0, min(7, count.value)))]


def _tavi_code(code):
    """A Tavi code as given, or the Tavi code of "EPSG:n"."""
    if isinstance(code, str) and parse_epsg_name(code) is not None:
        row = system_of_epsg(code)
        if row.tavi is None:
            raise ValueError("%s (%s) has no Tavi code; use transform_types"
                             % (code, SYSTEM_TYPES[row.type][0]))
        return row.tavi
    return code


def _points(count, names):
    if count.value < 0:
        return None, ()
    k = min(count.value, 20)
    raw = names.raw
    return k, tuple(raw[8 * i:8 * i + 8].decode("latin-1").rstrip() for i in range(k))


def _is_integer(value):
    return isinstance(value, numbers.Integral) and not isinstance(value, bool)


def _int16(value, what):
    """A code, type or zone: an integer (not a bool, not a float with a whole
    value) that fits the interface's 16 bits, or TypeError / ValueError."""
    if not _is_integer(value):
        raise TypeError("%s must be an integer, not %r" % (what, value))
    value = int(value)
    if not -32768 <= value <= 32767:
        raise ValueError("%s %d is out of range" % (what, value))
    return value


def _is_real(value):
    return isinstance(value, numbers.Real) and not isinstance(value, bool)


# Sized iterables that are not points: text and bytes (sequences of
# characters or small integers), mappings (their keys), sets (no order).
_NOT_POINTS = (str, bytes, bytearray, memoryview, collections.abc.Mapping, collections.abc.Set)


def _check_sequence(value, what):
    if isinstance(value, _NOT_POINTS) or not hasattr(value, "__len__") \
            or not hasattr(value, "__iter__"):
        raise TypeError("expected %s, not %r" % (what, value))


def _is_point(points):
    _check_sequence(points, "a point (2 or 3 numbers) or a sequence of points")
    # Numbers alone make one point (of the wrong size, perhaps: _unpack says so).
    return len(points) > 0 and all(_is_real(v) for v in points)


def _unpack(point, kind, index):
    where = "" if index is None else " %d" % index
    _check_sequence(point, "point%s as a sequence of 2 or 3 numbers" % where)
    if not all(_is_real(v) for v in point):
        raise ValueError("point%s: expected 2 or 3 numbers, got %r" % (where, point))
    values = [float(v) for v in point]
    needed = 3 if kind == "geocentric" else 2
    if not needed <= len(values) <= 3:
        raise ValueError("point%s: expected %s numbers, got %d" % (
            "" if index is None else " %d" % index, "3" if needed == 3 else "2 or 3",
            len(values)))
    if not all(math.isfinite(v) for v in values):
        raise ValueError("point%s: coordinates must be finite" % (
            "" if index is None else " %d" % index))
    if len(values) == 2:
        values.append(0.0)
    return values

from .geo import transform_geodataframe  # noqa: E402  (GeoPandas is imported when it is called)
__all__.append("transform_geodataframe")

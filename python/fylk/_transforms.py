"""``transform`` and ``transform_types``: the systems read, then numpy arrays
and DataFrames handed to the batch engine (``fylk.arrays``) and points and
sequences of points converted one by one through TaviTrans(2) and
GeoTrans(2)."""

import collections.abc
import ctypes
import math
import numbers

from . import arrays
from ._binding import byref, f64, i16, i32
from ._results import FylkError, Result, check_errors
from ._systems import SYSTEM_TYPES, TAVI_CODES, angle_scales, kind, tavi_code, type_zone


class Transforms:
    """The transformations of ``Library``."""

    def transform(self, from_code, to_code, points, *, angles="deg", errors="raise",
                  common_points=False, workers=None, columns=None, out_columns=None):
        """Converts one point (a sequence of 2 or 3 numbers) or a sequence of
        points between Tavi codes (or "EPSG:n" of a system that has a Tavi
        code); returns a Result or a list of Results.  numpy arrays and
        pandas DataFrames go through the batch engine on ``workers`` threads
        (see fylk.arrays)."""
        from_code, to_code = tavi_code(from_code), tavi_code(to_code)
        src = kind(TAVI_CODES, from_code, "Tavi code")
        dst = kind(TAVI_CODES, to_code, "Tavi code")
        from_code, to_code = int(from_code), int(to_code)
        if arrays.is_array_input(points):
            systems = arrays._Systems(0, from_code, 0, to_code, 0)
            return self._arrays(systems, src, dst, points, angles, errors, None, workers,
                                columns, out_columns, common_points)
        call = _per_point(self._fn["TaviTrans2" if common_points else "TaviTrans"],
                          (i16(from_code),), (i16(to_code),), None, common_points)
        return self._run(call, src, dst, points, angles, errors)

    def transform_types(self, source, target, points, *, angles="deg", errors="raise",
                        common_points=False, workers=None, columns=None, out_columns=None):
        """As transform, with systems named by (type, zone) pairs or by a
        type alone (zone 0); a target zone of 0 lets the library choose and
        the choice comes back in Result.zone."""
        (ft, fz), (tt, tz) = type_zone(source), type_zone(target)
        src = kind(SYSTEM_TYPES, ft, "system type")
        dst = kind(SYSTEM_TYPES, tt, "system type")
        if 8 in (ft, tt):
            self._ensure_height_model()
        if arrays.is_array_input(points):
            systems = arrays._Systems(1, ft, fz, tt, tz)
            return self._arrays(systems, src, dst, points, angles, errors, tz, workers,
                                columns, out_columns, common_points)
        call = _per_point(self._fn["GeoTrans2" if common_points else "GeoTrans"],
                          (i16(ft), i16(fz)), (i16(tt),), tz, common_points)
        return self._run(call, src, dst, points, angles, errors)

    def _arrays(self, systems, src, dst, points, angles, errors, zone_asked, workers, columns,
                out_columns, common_points):
        if common_points:
            raise ValueError("the common points used are given by the per-point form only")
        return arrays.transform(self, systems, src, dst, points, angles, errors, zone_asked,
                                workers, columns, out_columns)

    def _run(self, call, src, dst, points, angles, errors):
        scale_in, scale_out = angle_scales(angles, src, dst)
        check_errors(errors)
        single = _is_point(points)
        results = []
        with self._lock:
            for index, point in enumerate([points] if single else points):
                pn, pe, ph = _unpack(point, src, index if not single else None)
                no, eo, ho, code, zone, count, names = call(pn * scale_in, pe * scale_in, ph)
                if 0 < code < 200:
                    result = Result(None, None, None, code, zone, count, names)
                else:
                    result = Result(no / scale_out, eo / scale_out, ho, code, zone, count, names)
                if code > 0 and errors == "raise":
                    raise FylkError(code, index=None if single else index, result=result)
                results.append(result)
        return results[0] if single else results


class _CommonPoints:
    """The trailing arguments of TaviTrans2 and GeoTrans2, and the common
    points of the county formula that they return (up to 20 names of 8
    characters)."""

    def __init__(self):
        self.count = i32()
        self.names = ctypes.create_string_buffer(b" " * 160, 160)
        pass3 = ctypes.create_string_buffer(b" " * 8, 8)
        self.args = (byref(i32()), byref(f64()), byref(f64()), pass3, byref(self.count),
                     self.names)

    def used(self):
        """(count, names), count None when the road did not pass through the
        county formula."""
        if self.count.value < 0:
            return None, ()
        k = min(self.count.value, 20)
        raw = self.names.raw
        return k, tuple(raw[8 * i:8 * i + 8].decode("latin-1").rstrip() for i in range(k))


def _per_point(fn, source, target, zone_asked, common_points):
    """A function of (n, e, h) in the library's units that converts one point
    through fn, a Tavi or a type entry point: ``source`` and ``target`` are
    the c_int16 arguments before each side's coordinates (code, or type and
    zone); ``zone_asked`` the target zone of a type entry point (passed in,
    and the chosen zone passed out, in an argument of its own), None for a
    Tavi one.  The function returns (n, e, h, code, zone, count, names)."""
    n, e, h = f64(), f64(), f64()
    no, eo, ho, err = f64(), f64(), f64(), i16()
    zone = None if zone_asked is None else i16()
    target = target + ((zone,) if zone is not None else ())
    args = tuple(byref(v) for v in source + (n, e, h) + target + (no, eo, ho, err))
    common = _CommonPoints() if common_points else None
    if common is not None:
        args += common.args

    def call(pn, pe, ph):
        n.value, e.value, h.value = pn, pe, ph
        if zone is not None:
            zone.value = zone_asked
        if common is not None:
            common.count.value = -1
        fn(*args)
        used = common.used() if common is not None else (None, ())
        return (no.value, eo.value, ho.value, err.value,
                None if zone is None else zone.value) + used
    return call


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


def _unpack(point, kind_, index):
    where = "" if index is None else " %d" % index
    _check_sequence(point, "point%s as a sequence of 2 or 3 numbers" % where)
    if not all(_is_real(v) for v in point):
        raise ValueError("point%s: expected 2 or 3 numbers, got %r" % (where, point))
    values = [float(v) for v in point]
    needed = 3 if kind_ == "geocentric" else 2
    if not needed <= len(values) <= 3:
        raise ValueError("point%s: expected %s numbers, got %d" % (
            where, "3" if needed == 3 else "2 or 3", len(values)))
    if not all(math.isfinite(v) for v in values):
        raise ValueError("point%s: coordinates must be finite" % where)
    if len(values) == 2:
        values.append(0.0)
    return values

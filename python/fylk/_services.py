"""The library's small services, with angles in degrees: axis and zone of a
longitude, meridian convergence and scale error, an angle in degrees,
minutes and seconds, the map sheet of a position, and the county area."""

import math

from ._binding import byref, f64, i16, i32
from ._results import MapSheet
from ._systems import int16


class Services:
    """The small services of ``Library``."""

    def find_axis(self, lon_from_oslo, neighbour=False):
        """MRB 1948 axis for a longitude from the Oslo meridian (FinnAkse)."""
        return self._find("FinnAkse", lon_from_oslo, neighbour)

    def find_zone(self, lon, neighbour=False):
        """UTM zone 32..36 for a longitude from Greenwich (FinnSone)."""
        return self._find("FinnSone", lon, neighbour)

    def _find(self, entry, lon, neighbour):
        """The axis or zone that holds a longitude (FinnAkse or FinnSone), or
        with ``neighbour`` the neighbouring one on the point's side."""
        lo, found = f64(math.radians(lon)), i32(-1 if neighbour else 0)
        with self._lock:
            self._fn[entry](byref(lo), byref(found))
        return found.value

    def convergence_scale(self, system, axis_or_zone, lat, lon):
        """(meridian convergence in degrees, scale error in ppm) (merskl);
        system "mrb" (axis 1..8), "ed50" or "euref89" (UTM zone)."""
        systems = {"mrb": 1, "ed50": 2, "euref89": 3, 1: 1, 2: 2, 3: 3}
        if system not in systems:
            raise ValueError("system must be 'mrb', 'ed50' or 'euref89', not %r" % (system,))
        s = systems[system]
        axis_or_zone = int16(axis_or_zone, "axis or zone")
        if (s == 1 and not 1 <= axis_or_zone <= 8) or (s > 1 and not 31 <= axis_or_zone <= 36):
            raise ValueError("axis 1..8 for mrb, UTM zone 31..36 otherwise")
        conv, scale = f64(), f64()
        with self._lock:
            self._fn["merskl"](byref(i16(s)), byref(f64(math.radians(lat))),
                               byref(f64(math.radians(lon))), byref(i16(axis_or_zone)),
                               byref(conv), byref(scale))
        return math.degrees(conv.value), scale.value

    def split_angle(self, seconds):
        """(degrees, minutes, seconds) of an angle in seconds of arc (grmise)."""
        d, m, s = i16(), i16(), f64()
        with self._lock:
            self._fn["grmise"](byref(f64(seconds)), byref(d), byref(m), byref(s))
        return d.value, m.value, s.value

    def map_sheet(self, lat, lon):
        """Map sheet and quadrant of a position in degrees (T844)."""
        sheet, quadrant, status = i16(-1), i16(-1), i16()
        with self._lock:
            self._fn["T844"](byref(f64(math.radians(lat))), byref(f64(math.radians(lon))),
                             byref(sheet), byref(quadrant), byref(status))
        if status.value < 0:
            return MapSheet(None, None, status.value)
        return MapSheet(sheet.value, quadrant.value, status.value)

    def inside_county(self, lat, lon):
        """True when an MRB 1948 position (degrees, from Greenwich) lies in
        the county area (finomr)."""
        inside = i32()
        with self._lock:
            self._fn["finomr"](byref(f64(math.radians(lat))), byref(f64(math.radians(lon))),
                               byref(inside))
        return inside.value == 1

    def county_polygon(self):
        """The county polygon as (lat, lon) pairs in degrees (finomr2)."""
        lat, lon = (f64 * 7)(), (f64 * 7)()
        inside, count, zero = i32(), i32(), f64(0.0)
        with self._lock:
            self._fn["finomr2"](byref(zero), byref(zero), byref(inside), lat, lon,
                                byref(count))
        return [(lat[k], lon[k]) for k in range(max(0, min(7, count.value)))]

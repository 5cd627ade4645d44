"""The coordinate systems: Tavi codes and system types with their kinds, and
the reading of the system arguments (a code, a type, a (type, zone) pair or
"EPSG:n", see ``fylk.epsg``) and of the angle unit."""

import numbers

from .epsg import parse_epsg_name, system_of_epsg

# System types of transform_types: (name, kind) with kind "plane",
# "geographic" or "geocentric".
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

LOCAL_PLANE = 10

# Tavi codes: name, and the system type with its zone or axis.
_TAVI = {
    **{k: ("MRB 1948 axis %d" % k, 4, k) for k in range(1, 9)},
    9: ("MRB 1948 geographic (longitude from Oslo)", 5, 0),
    **{20 + z - 30: ("EUREF89 UTM zone %d" % z, 7, z) for z in range(31, 37)},
    **{z: ("ED50 UTM zone %d" % z, 3, z) for z in range(31, 37)},
    50: ("ED50 geographic", 2, 0),
    53: ("local plane system, axis-1 form", LOCAL_PLANE, 1),
    54: ("local plane system, axis-2 form", LOCAL_PLANE, 2),
    84: ("EUREF89 geographic", 6, 0),
}

# Tavi codes: (name, kind), the kind that of the code's system type.
TAVI_CODES = {code: (name, SYSTEM_TYPES[t][1]) for code, (name, t, _) in _TAVI.items()}

# Tavi codes as system types with their zone or axis.
TAVI_TYPES = {code: (t, z) for code, (_, t, z) in _TAVI.items()}


def is_integer(value):
    return isinstance(value, numbers.Integral) and not isinstance(value, bool)


def int16(value, what):
    """A code, type or zone: an integer (not a bool, not a float with a whole
    value) that fits the interface's 16 bits, or TypeError / ValueError."""
    if not is_integer(value):
        raise TypeError("%s must be an integer, not %r" % (what, value))
    value = int(value)
    if not -32768 <= value <= 32767:
        raise ValueError("%s %d is out of range" % (what, value))
    return value


def tavi_code(code):
    """A Tavi code as given, or the Tavi code of "EPSG:n"."""
    if isinstance(code, str) and parse_epsg_name(code) is not None:
        row = system_of_epsg(code)
        if row.tavi is None:
            raise ValueError("%s (%s) has no Tavi code; use transform_types"
                             % (code, SYSTEM_TYPES[row.type][0]))
        return row.tavi
    return code


def type_zone(system):
    """(type, zone) of a type, a (type, zone) pair or "EPSG:n"."""
    if isinstance(system, str) and parse_epsg_name(system) is not None:
        row = system_of_epsg(system)
        return row.type, row.zone
    if is_integer(system):
        return int16(system, "system type"), 0
    if not isinstance(system, (tuple, list)) or len(system) != 2:
        raise TypeError("a system is a type or a (type, zone) pair, not %r" % (system,))
    t, z = system
    return int16(t, "system type"), int16(z, "zone")


def kind(table, key, what):
    """The kind of a Tavi code or system type (``table`` TAVI_CODES or
    SYSTEM_TYPES), or ValueError for one that is not in it."""
    key = int16(key, what)
    try:
        return table[key][1]
    except KeyError:
        raise ValueError("unknown %s %r" % (what, key)) from None


def angle_scales(angles, src, dst):
    """The factors that take the caller's angles ("deg" or "sec") to the
    library's seconds of arc, for a source and a target of the kinds src
    and dst."""
    if angles not in ("deg", "sec"):
        raise ValueError("angles must be 'deg' or 'sec', not %r" % (angles,))
    return tuple(3600.0 if angles == "deg" and k == "geographic" else 1.0 for k in (src, dst))

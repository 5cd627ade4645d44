"""Second reading of the automatic zone and axis rules.

Computes FinnAkse (national axis of a longitude from Oslo, neighbouring
axis on request), the county's two-axis choice of the local plane system,
FinnSone (UTM zone 32..36 with the single-precision 30/pi factor), the
chain's automatic UTM zone of a geographic position (the widened zone 32
between 56 and 64 deg N west of 6 deg E, the zones 33/35/37 north of 72 deg N),
and the two automatic national axes of the chain: the backward county link's
choice from an MRB 1948 longitude (limits up to 130 ten-minute units, axis 3
south of 1.1112 rad) and the axis-to-axis choice (limits up to 125, axis 3
south of national x 631270).  From the design's projection axis and UTM zone
finding, chain links, changing national axis and UTM zone, and county-formula
links of the chain.

Reading choices: projections use the closed form of tm.py (0.2 mm); the
automatic zone is returned also where it lies outside 31..36 (37, 30), as
the design's examples show.
"""
from . import national
from . import tm

AXIS_EAST = (-0.06108652427792549, -0.02036217413842678, 0.021816615015268326,
             0.07563093304634094, 0.1425352245569229, 0.21234838664531708,
             0.28361600637435913)
AXIS_CM = (-0.08144869655370712, -0.04072434827685356, 0.0, 0.04363323003053665,
           0.10762863606214523, 0.17744180560112, 0.24725498259067535, 0.3199770152568817)
ZONE_CM = {32: 0.15707963705062866, 33: 0.2617993950843811, 34: 0.36651915311813354,
           35: 0.471238911151886, 36: 0.5759586691856384}


def _found_axis(lon):
    for k, lim in enumerate(AXIS_EAST, start=1):
        if lon <= lim:
            return k
    if lon > AXIS_EAST[-1]:
        return 8
    return 1  # NaN


def finn_akse(lon, axis):
    """FinnAkse: lon radians from Oslo; returns the new axis value."""
    a = _found_axis(lon)
    if axis == 0:
        return a
    if axis > 0:
        return axis
    if a == 1:
        return 2
    if a == 8:
        return 7
    return a + 1 if lon > AXIS_CM[a - 1] else a - 1


def county_axis(lon, axis):
    """The local plane system's axis (1 or 2) for lon radians from Oslo."""
    a = 2 if lon > -0.06108652427792549 else 1
    if axis == 0:
        return a
    if axis < 0:
        return 2 if a == 1 else 1
    return axis


def finn_sone(lon, zone):
    """FinnSone: lon radians from Greenwich; returns the new zone value."""
    z = int(lon * 9.549296379089355) + 31
    if zone == 0:
        return 32 if z < 32 else (36 if z > 36 else z)
    if zone > 0:
        return zone
    if z <= 32:
        return 33
    if z >= 36:
        return 35
    return z + 1 if lon > ZONE_CM[z] else z - 1


def auto_utm_zone(phi, lam):
    """The chain's automatic UTM zone of a geographic position (radians)."""
    if phi > 1.256637062 and 0.05235987756 < lam < 0.6806784083:
        d = int(lam * 57.2957795131)
        return 2 * int((d - 9) * 0.08333333333333333) + 33
    z = int(lam * 9.54929658517 + 31)
    if z == 31 and lam > 0.05235987756 and 0.9773843812 < phi < 1.117010721:
        z = 32
    return z


def geo_to_utm_auto(k, phi, lam):
    """GeoTrans type 6 (k = 3) or 2 (k = 2) to type 7 or 3 with to_zone 0:
    (northing, easting, zone)."""
    z = auto_utm_zone(phi, lam)
    x, y = tm.tm_forward(k, phi, lam - tm.utm_meridian(z))
    return x, y, z


AXIS_LIMIT_BACKWARD = (-21, -7, 7.5, 26, 49, 73, 97.5, 130)


def mrb_geographic_to_axis_auto(phi, lam):
    """GeoTrans type 5 -> 4 with to_zone 0 (chain units: radians, longitude
    from Greenwich): (x, y, axis, error); 19 outside the source range of
    type 5 (latitude 1.0..1.25 rad, longitude 0.07..0.58 rad)."""
    if not (1.0 <= phi <= 1.25 and 0.07 <= lam <= 0.58):
        return None, None, 0, 19
    lam0 = lam - tm.OSLO_FROM_AXIS
    l10 = tm.TEN_MIN_PER_RAD * lam0
    axis = next((a for a in range(1, 9) if AXIS_LIMIT_BACKWARD[a - 1] > l10), None)
    if axis is None:
        return None, None, 0, 76
    if phi < 1.1112 and axis > 3:
        axis = 3
    x, y = tm.tm_forward(1, phi, lam0 - tm.AXIS_MERIDIAN_10MIN[axis] / tm.TEN_MIN_PER_RAD)
    return x, y, axis, 0


def axis_to_axis_auto(axis, x, y):
    """GeoTrans type 4 -> 4 with to_zone 0: (x', y', axis', error)."""
    return national.choose_national_axis(axis, x, y)

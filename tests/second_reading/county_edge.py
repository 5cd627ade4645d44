"""Second reading of the county-edge approximations of the area tests.

Computes the county area test (six-edge polygon on single-precision
vertices, bounding box, west-crossing count) and the three places where the
design tests a point against it: the chain's test on the ED50 position (road
ED50 -> EUREF89), the chain's test on an approximate ED50 position made from
the EUREF89 one by a linear formula (road EUREF89 -> ED50), and the older
basis's backward county formula, which shifts the EUREF89 input by a linear
approximate shift before its own test (road EUREF89 -> MRB 1948).  From the
design's transformation chain, chain links, county-formula links, common
point tables and area test, and the older basis's shift interpolation.

Reading choices:
- The road ED50 -> EUREF89 also meets the county formula's own test on the
  MRB 1948 position that the national formula gives; that position is
  modelled with national.py and tm.py (closed-form projection).
- The functions return the error code only: 90, 19 or 0 (0 meaning that
  the road passed both edge tests; fylkren returns a quality class there).
"""
import math
import struct

from . import national
from . import tm

ARCSEC_TO_RAD = 4.848136811097625e-06
OSLO_INTERFACE = 0.187150201332923
AREA_DEG_PER_RAD = 57.29577951


def _f32(v):
    return struct.unpack("f", struct.pack("f", v))[0]


POLYGON = [(_f32(a), _f32(b)) for a, b in (
    (57.7580, 5.4014), (57.8045, 6.5406), (59.8194, 7.5287), (59.9862, 6.1801),
    (59.4181, 4.1569), (58.0154, 4.4139), (57.7580, 5.4014))]
BOX = (_f32(57.7574), _f32(59.9862), _f32(4.1569), _f32(7.5287))  # lat lo, hi, lon lo, hi


def area_test(lat, lon):
    """County area test on radians: +1 inside, -1 outside."""
    inside = -1
    la = lat * AREA_DEG_PER_RAD
    lo = lon * AREA_DEG_PER_RAD
    if not (lo >= BOX[2] and lo <= BOX[3] and la <= BOX[1] and la >= BOX[0]):
        return -1
    a = la - POLYGON[0][0]
    for i in range(6):
        b = la - POLYGON[i + 1][0]
        if (a < 0 or b < 0) and (a > 0 or b > 0):
            d = POLYGON[i][0] - POLYGON[i + 1][0]
            if d != 0:
                e = lo - POLYGON[i][1] + (POLYGON[i + 1][1] - POLYGON[i][1]) * a / d
                if e > 0:
                    inside = -inside
        a = b
    return inside


def approx_ed50(lat, lon):
    """The chain's approximate ED50 position of a EUREF89 one (radians)."""
    return ((1 - 4.45e-05) * lat - 8.34e-06 * lon + 5.62e-05,
            (1 - 5e-05) * lon + 5.6e-05 * lat - 2.52e-05)


def old_backward_test_point(lat, lon):
    """The older basis's approximate MRB 1948 test point of a EUREF89 one."""
    dp = lat - 1.030590295791626
    dl = lon - 0.10406682640314102
    s_lat = 1.2727e-05 - 0.0001020497 * dp + 3.084673e-05 * dl
    s_lon = -7.583711e-05 - 0.00010831 * dp - 8.529607e-05 * dl
    return lat - s_lat, lon - s_lon


def ren_backward_test_point(lat, lon):
    """The renovated basis's estimated MRB 1948 position of a EUREF89 one."""
    dp = lat - 1.030250072479248
    dl = lon - 0.10342448949813843
    s_lat = 1.2744560081046075e-05 - 0.00010155930067412555 * dp + 2.9442220693454146e-05 * dl
    s_lon = -7.57546367822215e-05 - 0.00010754950199043378 * dp - 8.381594670936465e-05 * dl
    return lat - s_lat, lon - s_lon


def _geog_ok(lat, lon):
    return abs(lat) <= 1.56 and -3.142 <= lon <= 3.142


def euref_to_ed50_code(lat_s, lon_s, variant):
    """TaviTrans 84 -> 50 (arc seconds): 90 outside the chain's approximate
    ED50 test, 19 outside the county formula's own backward test, else 0.
    variant 'old' or 'ren' picks the county formula's test."""
    lat, lon = lat_s * ARCSEC_TO_RAD, lon_s * ARCSEC_TO_RAD
    if not _geog_ok(lat, lon):
        return 19
    if area_test(*approx_ed50(lat, lon)) < 0:
        return 90
    return euref_to_mrb_code(lat_s, lon_s, variant)


def euref_to_mrb_code(lat_s, lon_s, variant):
    """TaviTrans 84 -> 9 (arc seconds): 19 when the county formula's
    backward test point lies outside the area, else 0."""
    lat, lon = lat_s * ARCSEC_TO_RAD, lon_s * ARCSEC_TO_RAD
    if not _geog_ok(lat, lon):
        return 19
    test = old_backward_test_point if variant == "old" else ren_backward_test_point
    return 19 if area_test(*test(lat, lon)) < 0 else 0


def ed50_to_mrb_geographic(lat, lon):
    """MRB 1948 geographic position (radians, from Greenwich) that the
    forward county link reaches from an ED50 one, with the automatic axis of
    the national formula; None if a zone change would be needed."""
    z = min(max(int(lon * 9.54929658517 + 31), 32), 35)
    if lat < 1.107:
        z = 32
    ux, uy = tm.tm_forward(2, lat, lon - tm.utm_meridian(z))
    if z != 32:  # zones 33..35 may first be carried into another zone
        return None
    x, y, a, err = national.national_formula(z, 0, ux, uy)
    if err:
        return None
    phi, dl = tm.tm_inverse(1, x, y)
    return phi, tm.AXIS_MERIDIAN_10MIN[a] / tm.TEN_MIN_PER_RAD + dl + tm.OSLO_TO_AXIS


def ed50_to_euref_code(lat_s, lon_s):
    """TaviTrans 50 -> 84 (arc seconds): 90 outside the area test on the
    ED50 position, 19 when the MRB 1948 position reached by the national
    formula lies outside, else 0; None where the road is not modelled."""
    lat, lon = lat_s * ARCSEC_TO_RAD, lon_s * ARCSEC_TO_RAD
    if not _geog_ok(lat, lon):
        return 19
    if area_test(lat, lon) < 0:
        return 90
    mrb = ed50_to_mrb_geographic(lat, lon)
    if mrb is None:
        return None
    return 19 if area_test(*mrb) < 0 else 0


# ---- points on the edges of each test, from both sides ---------------------

def _invert(fn, lat_t, lon_t):
    """Input position whose image under fn is (lat_t, lon_t), radians."""
    lat, lon = lat_t, lon_t
    for _ in range(50):
        a, b = fn(lat, lon)
        lat, lon = lat + (lat_t - a), lon + (lon_t - b)
    return lat, lon


def edge_points(fn, step_deg=2e-7):
    """For each of the six edges: its midpoint in the test space, moved
    step_deg west and east in longitude, carried back to the input space by
    inverting fn.  Returns (label, lat, lon) in radians of the input space."""
    out = []
    for i in range(6):
        (la0, lo0), (la1, lo1) = POLYGON[i], POLYGON[i + 1]
        la, lo = (la0 + la1) / 2.0, (lo0 + lo1) / 2.0
        for side, sgn in (("west", -1.0), ("east", 1.0)):
            t = (la / AREA_DEG_PER_RAD, (lo + sgn * step_deg) / AREA_DEG_PER_RAD)
            lat, lon = _invert(fn, *t)
            out.append(("edge %d-%d %s" % (i + 1, i + 2, side), lat, lon))
    return out

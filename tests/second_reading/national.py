"""Second reading of the national formula between MRB 1948 axes and ED50 UTM.

Computes the fitted complex polynomials per axis in both directions, the
twelve cells of the zone-32 similarity correction with their parameters, the
iterated inverse similarity, the automatic axis of the inverse direction and
the error codes 10, 41, 42, 43, from the design's national formula, and the
two chain roads that reach it (county links between ED50 UTM and the
national axes).

Reading choices:
- The projections on the road ED50 UTM -> axis use the closed form of tm.py
  (the design lets the series and the closed form agree to 0.2 mm).
- Roads that would pass through an axis or zone change (neighbour
  polynomials) are not modelled: the road functions return None for them.
- The inverse similarity is iterated at most twice as the text says: a
  first change of cell repeats the similarity once; a second change takes
  the mean of the two results (the cell of the last similarity chooses the
  automatic axis).
"""
import math

from . import tm

S = 536870.912
S_INT = 536870.0

ZONE = {1: 32, 2: 32, 3: 32, 4: 33, 5: 33, 6: 34, 7: 35, 8: 35}
X_LOW = {1: -50000, 2: -50000, 3: -6000, 4: 110000, 5: 670000, 6: 770000, 7: 770000, 8: 770000}
X_HIGH = {1: 830000, 2: 830000, 3: 1060000, 4: 1430000, 5: 1630000, 6: 1730000, 7: 1830000, 8: 1830000}
X0 = {1: 300000, 2: 300000, 3: 400000, 4: 900000, 5: 1100000, 6: 1300000, 7: 1300000, 8: 1300000}

# Forward coefficients A0..A4 (k = 0 is the fourth power), B0..B4.
FWD_A = {
    1: (0.121, 1.767, -50.956, 536287.325, -67496.901),
    2: (0.013, 0.074, -2.206, 536640.347, -70944.16),
    3: (0.053, 0.642, -17.064, 536523.332, 30069.122),
    4: (0.03, 0.82, -16.136, 536488.296, 7329821.436),
    5: (0.038, 0.994, -17.076, 536452.414, 7529815.306),
    6: (0.014, 0.01, -0.095, 536660.865, 7728548.305),
    7: (0.042, 1.308, -20.071, 536385.8, 7729981.558),
    8: (0.054, 1.256, -19.024, 536399.941, 7729908.152),
}
FWD_B = {
    1: (-0.299, -28.481, 565.997, 24053.06, -160874.047),
    2: (-0.067, -5.906, 118.305, 4990.631, -33508.964),
    3: (0.184, 16.803, -321.743, -14189.735, 91253.101),
    4: (-0.17, -17.961, 283.836, 15219.978, 419391.187),
    5: (0.14, 19.323, -278.899, -16389.092, 579208.227),
    6: (-0.008, -1.128, 15.64, 975.675, 495475.09),
    7: (-0.17, -21.791, 288.252, 18539.914, 417891.157),
    8: (0.176, 21.287, -280.044, -18052.407, 579458.078),
}
# Inverse coefficients C1..C4, D1..D4 (powers 1..4).
INV_C = {
    1: (186.092859842, -1.6405862, 25.74637, 221.2),
    2: (186.328427852, -0.0708423, 1.1274, -7.55),
    3: (186.254903691, -0.5488147, 9.02352, 49.6),
    4: (186.247457477, -0.5202992, 11.05751, 93.98),
    5: (186.235999345, -0.5507067, 12.98417, 76.33),
    6: (186.33680224, 0.0006273, -0.03265, -30.92),
    7: (186.210507447, -0.637854, 16.81867, 104.3),
    8: (186.217141865, -0.6008242, 15.88262, 71.51),
}
INV_D = {
    1: (-8.346463761, -36.6971005, 341.88343, 681.73),
    2: (-1.732811246, -7.6551497, 71.19054, 151.41),
    3: (4.92598843, 20.8327717, -202.30751, -418.9),
    4: (-5.283772687, -18.3818573, 216.29622, 381.09),
    5: (5.689673207, 18.0657671, -232.7147, -316.56),
    6: (-0.338769177, -1.011912, 13.59947, 18.26),
    7: (-6.43627552, -18.6792699, 262.41595, 382.95),
    8: (6.267091732, 18.1461514, -256.37919, -401.41),
}
# Cell limits in cell order 1..11 and cell parameters t0..t3 for cells 1..12.
CELL_LIMITS = (-160000, -30000, 350000, -270000, -160000, -70000, 130000, 350000,
               -70000, 100000, 260000)
CELL_T = {
    1: (5.057, 4.218, 1.621, 1.571), 2: (1.648, 6.569, 0.353, 1.097),
    3: (-0.432, 3.504, 1.11, 0.234), 4: (6.785, 3.732, 2.678, 1.706),
    5: (6.012, 2.368, 2.228, 1.015), 6: (5.116, 2.947, 1.59, 0.941),
    7: (1.239, 1.888, 1.177, 0.574), 8: (-1.242, -1.404, 1.803, 1.131),
    9: (0.799, -1.739, 0.499, 0.503), 10: (1.75, 0.805, 1.126, 0.642),
    11: (2.292, -0.741, 0.752, 0.849), 12: (6.195, -1.707, -1.101, 0.741),
}


def formula_cell(xr, yr):
    """Cell 1..12 of a provisional zone-32 position relative to
    (6800000, 500000).  Returns (cell, error); error 10 north of 1500000."""
    if xr > 1500000:
        return None, 10
    cell = 1 if yr <= -100000 else (4 if yr <= 30000 else 9)
    while cell <= 11 and xr >= CELL_LIMITS[cell - 1]:
        cell += 1
    return cell, 0


def _similarity(cell, xr, yr):
    t0, t1, t2, t3 = CELL_T[cell]
    s = S_INT + t0
    return ((s * xr - t1 * yr) / S + t2 + 6800000.0,
            (t1 * xr + s * yr) / S + t3 + 500000.0)


def _inverse_similarity(cell, x, y):
    t0, t1, t2, t3 = CELL_T[cell]
    s = S_INT + t0
    dx = x - (t2 + 6800000.0)
    dy = y - (t3 + 500000.0)
    d = (t1 * t1 + s * s) / S
    return (s * dx + t1 * dy) / d, (s * dy - t1 * dx) / d


def national_formula(f, q, x, y):
    """National formula.  f <= 10: axis f to ED50 UTM, returns
    (x', y', zone, error).  f >= 11: ED50 UTM zone f to an axis; q is the
    wanted axis (0 automatic); returns (x', y', axis, error).  On error the
    coordinates are None."""
    if f <= 10:
        if not 1 <= f <= 8:
            return None, None, q, 41
        zone = ZONE[f]
        if x < X_LOW[f] or x > X_HIGH[f]:
            return None, None, zone, 43
        w = complex((x - X0[f]) / S, y / S)
        z = complex(FWD_A[f][0], FWD_B[f][0])
        for k in range(1, 5):
            z = z * w + complex(FWD_A[f][k], FWD_B[f][k])
        if f >= 4:
            return z.real, z.imag, zone, 0
        cell, err = formula_cell(z.real, z.imag)
        if err:
            return None, None, zone, err
        xo, yo = _similarity(cell, z.real, z.imag)
        return xo, yo, zone, 0

    if f == 32:
        cell, err = formula_cell(x - 6800000.0, y - 500000.0)
        if err:
            return None, None, q, err
        xr, yr = _inverse_similarity(cell, x, y)
        cell2, err = formula_cell(xr, yr)
        if err:
            return None, None, q, err
        if cell2 != cell:
            first = (xr, yr)
            cell = cell2
            xr, yr = _inverse_similarity(cell, x, y)
            cell3, err = formula_cell(xr, yr)
            if err:
                return None, None, q, err
            if cell3 != cell:
                xr, yr = (first[0] + xr) / 2.0, (first[1] + yr) / 2.0
        if q >= 3:
            b = 3
        elif q == 0:
            b = 1 if cell <= 3 else (2 if cell <= 8 else 3)
        else:
            b = q
        x, y = xr, yr
    elif f == 33:
        if q >= 5:
            b = 5
        elif q >= 1:
            b = 4
        else:
            e = x - 7320152.0
            b = 5 if y > (6.12e-11 * e + 0.00176922) * e + 494777.42 else 4
    elif f == 34:
        b = 6
    elif f == 35:
        if q >= 8:
            b = 8
        elif q >= 1:
            b = 7
        else:
            e = x - 7710362.0
            b = 7 if y < (5.429e-11 * e + 0.0018159) * e + 495409.12 else 8
    else:
        return None, None, q, 42
    w = complex((x - FWD_A[b][4]) * 1e-8, (y - FWD_B[b][4]) * 1e-8)
    z = 0j
    for k in (3, 2, 1, 0):
        z = (z + complex(INV_C[b][k], INV_D[b][k])) * w
    return S * z.real + X0[b], S * z.imag, b, 0


# ---- roads -----------------------------------------------------------------

AXIS_RANGE = {  # n min, n max, e min, e max of the chain's source test
    1: (-30000, 816000, -120000, 410000), 2: (-30000, 816000, -250000, 450000),
    3: (-30000, 1226000, -380000, 350000), 4: (55000, 1520000, -240000, 700000),
    5: (669000, 1520000, -240000, 580000), 6: (1059000, 1520000, -410000, 420000),
    7: (1114000, 1520000, -570000, 260000), 8: (1114000, 1520000, -740000, 140000),
}


def axis_to_ed50_utm(axis, x, y):
    """TaviTrans from code `axis` (1..8) to the ED50 UTM code of the axis's
    own zone (32..35).  Returns (x', y', error), or None where the road
    first changes axis (|y| > 180000, or axis >= 4 south of 631270)."""
    if not 1 <= axis <= 8:
        return None, None, 19
    n0, n1, e0, e1 = AXIS_RANGE[axis]
    if not (n0 <= x <= n1 and e0 <= y <= e1):
        return None, None, 19
    if abs(y) > 180000 or (axis >= 4 and x < 631270):
        return None
    xo, yo, _zone, err = national_formula(axis, 0, x, y)
    return xo, yo, err


def ed50_utm_to_axis(zone, x, y, axis):
    """TaviTrans from ED50 UTM code `zone` to axis code `axis` (axis >= 1),
    or GeoTrans type 3 -> 4 with to_zone = axis (0: automatic).  Returns
    (x', y', axis, error), or None where the road changes zone or axis by
    the neighbour polynomials (not modelled here)."""
    if not (abs(x) <= 20000000 and abs(y - 500000) <= 4000000 - 4e-8 * x * x):
        return None, None, axis, 19
    phi, dlam = tm.tm_inverse(2, x, y)
    lam = dlam + tm.utm_meridian(zone)
    z = int(lam * 9.54929658517 + 31)
    z = min(max(z, 32), 35)
    if phi < 1.107:
        z = 32
    ux, uy = tm.tm_forward(2, phi, lam - tm.utm_meridian(z))
    zp = z
    if ux < 7032000:
        zp = 32
    elif z == 33:
        zp = 34 if uy > 702500 else (32 if uy < 297500 else 33)
    elif z == 34:
        zp = 35 if uy > 630000 else (33 if uy < 370000 else 34)
    elif z == 35 and uy < 312000:
        zp = 34
    if zp != z:
        return None
    q = axis if axis <= 10 else 0
    nx, ny, a, err = national_formula(zp, q, ux, uy)
    if err:
        return None, None, axis, err
    if axis == 0:
        return choose_national_axis(a, nx, ny)
    if axis != a:
        return None
    return nx, ny, a, 0


AXIS_EAST_LIMIT = (-21, -7, 7.5, 26, 49, 73, 97.5, 125)


def choose_national_axis(axis, x, y):
    """Automatic national axis of an axis position: (x', y', axis', error)."""
    phi, dlam = tm.tm_inverse(1, x, y)
    l10 = dlam * tm.TEN_MIN_PER_RAD + tm.AXIS_MERIDIAN_10MIN[axis]
    if l10 >= 125:
        return None, None, axis, 96
    chosen = next(a for a in range(1, 9) if AXIS_EAST_LIMIT[a - 1] > l10)
    if x < 631270 and chosen > 3:
        chosen = 3
    if chosen == axis:
        return x, y, axis, 0
    xo, yo = tm.tm_forward(1, phi, (l10 - tm.AXIS_MERIDIAN_10MIN[chosen]) / tm.TEN_MIN_PER_RAD)
    return xo, yo, chosen, 0

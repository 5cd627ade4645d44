"""Meridian geometry and the closed-form transverse Mercator projection.

Computes the meridian arc, the footpoint latitude and the closed-form
projection (conformal osculating sphere, spherical transverse Mercator, short
complex correction to Gauss-Krueger), from the design's description of the
ellipsoids, grid constants and meridian geometry and of the transverse
Mercator projection for national axes and UTM.

Reading choice: the library's projection entry sums a power series near the
projection centre and falls back on this closed form farther out; the design
states that both agree to 0.05 mm forward and 0.2 mm inverse over Norway, so
the models here always use the closed form.  Predictions that pass through a
projection carry that tolerance.
"""
import math

# Ellipsoids by number: (a, f).
ELLIPSOIDS = {
    1: (6377492.0176, 0.003342773181),   # Bessel, MRB 1948
    2: (6378388.0, 0.003367003367),      # International 1924, ED50
    3: (6378137.0, 0.003352810681),      # GRS80, EUREF89
}
# Northing of 58 deg N on the Bessel ellipsoid: origin of the national axes.
NATIONAL_ORIGIN = 6430707.9193
# Central meridians of the national axes, 10' units east of Oslo.
AXIS_MERIDIAN_10MIN = {1: -28, 2: -14, 3: 0, 4: 15, 5: 37, 6: 61, 7: 85, 8: 110}
TEN_MIN_PER_RAD = 343.774677078
DEG_PER_RAD = 57.2957795131
OSLO_TO_AXIS = 0.1871502013      # axis coordinates to national geographic
OSLO_FROM_AXIS = 0.18715020125   # national geographic to axis coordinates


def meridian_arc(a, f, phi):
    """Meridian length from the equator to phi (series in n to n^4)."""
    n = f / (2.0 - f)
    big_a = a * f * (1.0 + n * n / 8.0) ** 2 / (2.0 * n)
    u = n * math.cos(2.0 * phi)
    g = u * ((240.0 - 435.0 * n * n) * 0.0078125 + u * (4.92 * u - 2.9166667))
    return big_a * (phi - n * math.sin(2.0 * phi) * (1.5 - 1.2916666666666665 * n * n - g))


def footpoint_latitude(a, f, m):
    """Latitude whose meridian arc is m."""
    n = f / (2.0 - f)
    big_a = a * f * (1.0 + n * n / 8.0) ** 2 / (2.0 * n)
    mu = m / big_a
    u = n * math.cos(2.0 * mu)
    h = 36.0 - 58.0 * n * n + u * (63.0 - 288.1875 * n * n + u * (151.0 + 411.375 * u))
    return mu + n * math.sin(2.0 * mu) * h * 0.041666666666666664


def tm_rigorous(a, f, forward, k0, fe, phi=0.0, lam=0.0, x=0.0, y=0.0):
    """Closed-form TM.  forward: (phi, lam from CM) -> (x from equator, y);
    otherwise (x, y) -> (phi, lam from CM)."""
    if forward:
        phib = phi
    else:
        m1 = x / k0
        phib = footpoint_latitude(a, f, m1)
    c, s = math.cos(phib), math.sin(phib)
    t = s / c
    e2 = (2.0 - f) * f
    om = math.sqrt(1.0 - e2 * s * s)
    big_n = a / om
    rho = a * (1.0 - e2) / om ** 3
    ep2 = e2 / (1.0 - e2)
    eta2 = ep2 * c * c
    r = math.sqrt(rho * big_n)
    g = (1.0 - f) * t / om
    alpha = math.sqrt(1.0 + eta2 * c * c)
    k1 = eta2 * t / (6.0 * rho * big_n ** 2)
    k2 = eta2 * (1.0 - 6.0 * eta2 * (rho / big_n) * t * t) / (30.0 * rho ** 2 * big_n ** 2)
    k3 = eta2 * t * (3.0 * t * t - 2.0 + ep2 * (6.0 - 26.0 * c * c)) / (180.0 * rho ** 3 * big_n ** 2)
    if forward:
        tt = math.sin(alpha * lam) * c * om / (alpha * (1.0 - f))
        ys = (r / 2.0) * math.log((1.0 + tt) / (1.0 - tt))
        cal = math.cos(alpha * lam)
        dxs = r * math.atan(g * (1.0 - cal) / (g * g + cal))
        w = complex(dxs, ys)
        z = k3 * w
        z = (z + k2) * w
        z = (z + k1) * w
        z = z * w
        z = z * w
        z = (z + 1.0) * w
        m = meridian_arc(a, f, phi)
        xo = k0 * (m + z.real)
        if m < 0:
            xo = 10000000.0 - xo
        return xo, k0 * z.imag + fe
    v = (y - fe) / k0
    dxs = (k3 * v * v - k1) * v ** 4
    ys = v * (1.0 - k2 * v ** 4)
    beta = math.atan(g) + dxs / r
    u = ys / r
    al = math.atan(((math.exp(u) - math.exp(-u)) / 2.0) / math.cos(beta))
    tb = math.tan(beta)
    delta = math.atan(tb * (1.0 - math.cos(al)) / (1.0 + tb * tb * math.cos(al)))
    return footpoint_latitude(a, f, m1 - r * delta + dxs), al / alpha


def tm_forward(k, phi, dlam):
    """Grid coordinates on ellipsoid k (1 national axis, 2/3 UTM) from the
    latitude and the longitude from the central meridian (northern hemisphere)."""
    a, f = ELLIPSOIDS[k]
    if k == 1:
        x, y = tm_rigorous(a, f, True, 1.0, 0.0, phi=phi, lam=dlam)
        return x - NATIONAL_ORIGIN, y
    return tm_rigorous(a, f, True, 0.9996, 500000.0, phi=phi, lam=dlam)


def tm_inverse(k, x, y):
    """Latitude and longitude from the central meridian from grid coordinates."""
    a, f = ELLIPSOIDS[k]
    if k == 1:
        return tm_rigorous(a, f, False, 1.0, 0.0, x=x + NATIONAL_ORIGIN, y=y)
    return tm_rigorous(a, f, False, 0.9996, 500000.0, x=x, y=y)


def utm_meridian(zone):
    """Central meridian of a UTM zone, radians."""
    return ((zone - 31) * 6 + 3) / DEG_PER_RAD

"""Test points that reach every branch of the second readings, with the
road each one takes.  Each generator yields (road, label, inputs); the
prediction is made by the module's road function (see compare.py).
"""
import math

from . import county_edge
from . import national
from . import zones

ARCSEC = 206264.806247
TO_RAD = 4.848136811097625e-06


def _axis_point_for_provisional(axis, xr, yr):
    """National (x, y) on an axis 1..3 whose provisional zone-32 position is
    (xr, yr), by Newton's method on the forward polynomial."""
    target = complex(xr, yr)
    a = [complex(national.FWD_A[axis][k], national.FWD_B[axis][k]) for k in range(5)]
    w = complex((target.real + 6800000 - 6430707.9 - 300000) / 536870.912, (target.imag) / 536870.912)
    for _ in range(60):
        p = a[0]
        dp = 0j
        for k in range(1, 5):
            dp = dp * w + p
            p = p * w + a[k]
        w -= (p - target) / dp
    return national.X0[axis] + w.real * national.S, w.imag * national.S


def random_axis_point(rnd):
    """A random national (axis, x, y) inside the range of its axis."""
    axis = rnd.randint(1, 8)
    n0, n1, e0, e1 = national.AXIS_RANGE[axis]
    x = rnd.uniform(max(n0, national.X_LOW[axis]), min(n1, national.X_HIGH[axis]))
    y = rnd.uniform(max(e0, -180000), min(e1, 180000))
    return axis, x, y


def random_zone32_point(rnd):
    """A random zone-32 (x, y) over the county and the axis 0..3 it goes to."""
    return rnd.uniform(6400000, 7030000), rnd.uniform(200000, 800000), rnd.choice((0, 1, 2, 3))


def national_cases():
    # Road 4 -> 3: every axis at its centre and at four offsets.
    for axis in range(1, 9):
        x0 = national.X0[axis]
        for dx, dy in ((0, 0), (-150000, -150000), (150000, 150000), (250000, -100000), (100000, 170000)):
            x = x0 + dx
            if axis >= 4 and x < 631270:
                x = 640000
            yield ("axis->utm", "axis %d (%+d, %+d)" % (axis, dx, dy), (axis, float(x), float(dy)))
    # Cell limits: provisional positions 1 mm on each side of every Xr limit
    # and of the two band borders, on the axis of the band.
    bands = ((1, -130000.0, (-160000, -30000, 350000)),
             (2, -35000.0, (-270000, -160000, -70000, 130000, 350000)),
             (3, 60000.0, (-70000, 100000, 260000)))
    for axis, yr, limits in bands:
        for lim in limits:
            for d in (-0.001, 0.001):
                x, y = _axis_point_for_provisional(axis, lim + d, yr)
                yield ("axis->utm", "cell limit Xr=%d%+.3f band axis %d" % (lim, d, axis), (axis, x, y))
    for yb, axis in ((-100000, 1), (-100000, 2), (30000, 2), (30000, 3)):
        for d in (-0.001, 0.001):
            x, y = _axis_point_for_provisional(axis, 0.0, yb + d)
            yield ("axis->utm", "band border Yr=%d%+.3f axis %d" % (yb, d, axis), (axis, x, y))
    for axis, x in ((3, -6000.0), (3, -6000.01), (3, 1060000.0), (3, 1060000.01)):
        yield ("axis->utm", "axis %d x limit %.2f" % (axis, x), (axis, x, 0.0))
    # Road 3 -> 4: inverse similarity and polygons from UTM positions.
    for axis in (1, 2, 3):
        for lim in (-160000, -30000, 350000, -270000, -70000, 130000, 100000, 260000):
            for d in (-0.5, 0.5):
                for ye in (-130000.0, -35000.0, 60000.0):
                    x = 6800000.0 + lim + d
                    if x > 7032000:  # north of 63.4 deg N the road may change zone
                        continue
                    yield ("utm->axis", "zone 32 x-6800000=%d%+.1f y-500000=%d, axis %d" % (lim, d, ye, axis),
                           (32, x, 500000.0 + ye, axis))
    for zone, axis, x, y in ((33, 4, 7400000.0, 480000.0), (33, 5, 7400000.0, 520000.0),
                             (33, 4, 7600000.0, 400000.0), (33, 5, 7600000.0, 650000.0),
                             (34, 6, 7500000.0, 500000.0), (34, 6, 7800000.0, 420000.0),
                             (35, 7, 7800000.0, 450000.0), (35, 8, 7800000.0, 560000.0),
                             (35, 7, 7700000.0, 330000.0), (35, 8, 7900000.0, 610000.0)):
        yield ("utm->axis", "zone %d (%d, %d) axis %d" % (zone, x, y, axis), (zone, x, y, axis))
    # Automatic axis (GeoTrans 3 -> 4, to_zone 0) and the cell-12 / error-10 north.
    for x, y in ((6700000.0, 350000.0), (6700000.0, 480000.0), (6900000.0, 620000.0),
                 (6600000.0, 300000.0), (6500000.0, 560000.0), (7000000.0, 400000.0)):
        yield ("utm->axis", "zone 32 (%d, %d) automatic axis" % (x, y), (32, x, y, 0))
    yield ("utm->axis", "zone 32 north of the cells: error 10", (32, 8400000.0, 500000.0, 1))
    # A second change of cell (mean of the two similarities), in the middle
    # of the narrow windows where it happens.
    for x, y in ((6640001.765, 350000.0), (6600000.0, 530000.78)):
        for axis in (0, 1, 2, 3):
            yield ("utm->axis", "zone 32 (%.3f, %.2f) second change of cell, axis %d" % (x, y, axis),
                   (32, x, y, axis))
    # Automatic axis of zones 33 and 35: 1 m on each side of the boundary curves.
    for zone, x in ((33, 7100000.0), (33, 7320152.0), (33, 7700000.0), (35, 7710362.0), (35, 7900000.0)):
        if zone == 33:
            e = x - 7320152.0
            yb = (6.12e-11 * e + 0.00176922) * e + 494777.42
        else:
            e = x - 7710362.0
            yb = (5.429e-11 * e + 0.0018159) * e + 495409.12
        for d in (-1.0, 1.0):  # on the curve itself the projections' 0.1 mm decides
            yield ("utm->axis", "zone %d boundary curve at x %d, y %+g m" % (zone, x, d),
                   (zone, x, yb + d, 0))


def county_edge_cases():
    r = ARCSEC
    for lab, la, lo in county_edge.edge_points(county_edge.approx_ed50):
        yield ("euref->ed50", "approximate ED50 " + lab, (la * r, lo * r))
    for variant, fn in (("old", county_edge.old_backward_test_point),
                        ("ren", county_edge.ren_backward_test_point)):
        for lab, la, lo in county_edge.edge_points(fn):
            yield ("euref->mrb " + variant, "backward test point " + lab, (la * r, lo * r))
            yield ("euref->ed50", "backward test point " + lab + " (" + variant + ")", (la * r, lo * r))
    for lab, la, lo in county_edge.edge_points(lambda a, b: (a, b)):
        yield ("ed50->euref", "ED50 " + lab, (la * r, lo * r))
    # Box: between the southern bound and the lowest vertex; the latitude of vertex 4.
    for la, lo, lab in ((57.7577, 5.4, "south of the lowest vertex, inside the box"),
                        (59.3, 6.0, "interior"), (60.5, 6.0, "north of the box")):
        for road in ("ed50->euref", "euref->ed50", "euref->mrb old", "euref->mrb ren"):
            yield (road, lab, (la * 3600.0, lo * 3600.0))


def area_cases():
    """Points for the plain area test (finomr), radians."""
    d = county_edge.AREA_DEG_PER_RAD
    for lab, la, lo in county_edge.edge_points(lambda a, b: (a, b)):
        yield ("finomr", lab, (la, lo))
    v4 = county_edge.POLYGON[3][0]
    box = county_edge.BOX
    for lab, la, lo in (("on the latitude of vertex 4", v4, 6.1801),
                        ("on the latitude of vertex 4, nudged south", v4 - 1e-9, 6.1801),
                        ("longitude on the western box bound", 59.3, box[2]),
                        ("south of the lowest vertex", 57.7577, 5.4),
                        ("interior", 59.0, 6.0)):
        yield ("finomr", lab, (la / d, lo / d))


def zone_cases():
    lims = zones.AXIS_EAST
    for lim in lims:
        for v in (lim, math.nextafter(lim, 1.0)):
            for a in (0, -1, 3):
                yield ("FinnAkse", "lon %.17g axis %d" % (v, a), (v, a))
    for v in (-0.5, -0.0814487, 0.0, 1e-12, 0.3199770152568817, 0.35):
        yield ("FinnAkse", "lon %.17g axis -1" % v, (v, -1))
    for deg in (-3.0, 0.0, 6.0, 12.0, 18.0, 24.0, 30.0, 36.0, 40.0):
        base = deg / 57.29577951308232
        for v in (base, math.nextafter(base, 9.0), base + 1e-7, base - 1e-7):
            for z in (0, -1):
                yield ("FinnSone", "lon %.17g zone %d" % (v, z), (v, z))
    for cm in zones.ZONE_CM.values():
        for v in (cm, math.nextafter(cm, 9.0)):
            yield ("FinnSone", "central meridian %.17g zone -1" % v, (v, -1))
    # Automatic UTM zone: the widened zone 32, its latitude limits, the north.
    def lat_s_just(c, above):
        s = c / TO_RAD
        while (s * TO_RAD > c) != above:
            s = math.nextafter(s, 1e9 if above else -1e9)
        return s
    for c in (0.9773843812, 1.117010721):
        for above in (False, True):
            for lon_deg in (4.5, 2.9, 3.1):
                yield ("auto utm", "lat %s %.10f, lon %.1f" % ("above" if above else "at/below", c, lon_deg),
                       (lat_s_just(c, above), lon_deg * 3600.0))
    for above in (False, True):
        for lon_deg in (2.0, 5.0, 15.0, 20.9, 21.0, 25.0, 32.9, 33.0, 35.0, 38.9, 40.0):
            yield ("auto utm", "lat %s 72 deg, lon %.1f" % ("above" if above else "at/below", lon_deg),
                   (lat_s_just(1.256637062, above), lon_deg * 3600.0))
    for lat, lon in ((60.0, -3.0), (60.0, 6.0), (60.0, 5.999), (70.0, 3.0), (60.5, 4.5), (55.0, 4.5), (60.0, 2.0)):
        yield ("auto utm", "lat %.1f lon %.3f" % (lat, lon), (lat * 3600.0, lon * 3600.0))
    # Automatic national axis from MRB 1948 geographic (GeoTrans 5 -> 4).
    for l10 in (-21, -7, 7.5, 26, 49, 73, 97.5, 130):
        for d in (-1e-6, 0.0, 1e-6):
            for lat in (62.0, 64.0):
                lon_oslo_s = (l10 + d) * 600.0
                yield ("mrb geo->axis", "10' units %g%+g lat %.0f" % (l10, d, lat), (lat * 3600.0, lon_oslo_s))
    for lat_rad in (1.1112 - 1e-9, 1.1112 + 1e-9):
        yield ("mrb geo->axis", "lat %.10f rad, axis-4 longitude" % lat_rad, (lat_rad / TO_RAD, 20.0 * 600.0))
    # Automatic national axis of an axis position (GeoTrans 4 -> 4).
    for axis, x, y in ((1, 300000.0, 150000.0), (2, 300000.0, -5000.0), (3, 700000.0, 120000.0),
                       (4, 640000.0, 0.0), (4, 620000.0, 0.0), (5, 700000.0, 150000.0),
                       (8, 1300000.0, 130000.0), (7, 1300000.0, 260000.0), (3, 400000.0, -200000.0)):
        yield ("axis->axis", "axis %d (%d, %d)" % (axis, x, y), (axis, x, y))

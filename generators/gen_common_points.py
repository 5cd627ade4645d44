#!/usr/bin/env python3
"""Generates the built-in common-point tables of the county formula.

The county's survey table of common points (positions known both in MRB 1948
and in EUREF89) is not part of this source tree.  This tool generates
synthetic stand-ins with the properties of the survey tables, so that both
deliverables build and their county formula can be tested:

  fylkold  798 named points: rogahNR, rogahB, rogahL, rogahDB, rogahDL
  fylkren  871 unnamed points: ROGALB, ROGALL, ROGALDB, ROGALDL

How the tables are made:

  * Positions.  Common points of a geodetic network lie on land, denser where
    people live: a background spread over the land plus clusters around the
    towns.  The land is a coastline inside the county polygon with fjords cut
    out of it.  No two points lie closer than kMinSpacing.
  * Shifts.  dlat, dlon follow a smooth field: the linear approximate shift
    that the county formula itself uses (the older basis' for fylkold, the
    renovated basis' for fylkren), a smooth regional distortion (a low-order
    surface fitted through the residuals of the published rows, plus bumps of
    a few centimetres), and point noise of about a centimetre.
  * The renovated basis re-observed most monuments of the older one: those
    points keep their EUREF89 position, and their renovated MRB 1948 position
    is that position minus the renovated shift.
  * The published rows (first and last rows of each table) and the published
    value ranges are met exactly: the points that hold the extreme values are
    placed where the field reaches them, and no other point goes beyond.
  * Values carry nine decimals (held here as integers of 1e-9 degrees, so
    that lat + dlat is exact).  Each table is stored in ascending order of
    lat + dlat; in that order lat itself is ascending except at exactly six
    (fylkold) or five (fylkren) places where two neighbours are out of order
    by less than 2e-5 degrees, as in the survey tables.

The output is C++ source, one file per deliverable; its first line names this
generator and its arguments.  Standard library only; fixed seed, so the same
arguments give the same tables byte for byte.

    python3 generators/gen_common_points.py --seed 1948 \\
        --old fylkold/rogah_tables.cpp --ren fylkren/rogal_tables.cpp

--report prints maps and statistics of the generated tables to stderr.
"""

import argparse
import math
import random
import struct
import sys

RHO = 57.2957795131          # degrees per radian, as the county formula uses it
M_PER_DEG = 111320.0         # metres per degree of latitude (for the field only)
NANO = 1_000_000_000         # values are integers of 1e-9 degrees

# County polygon (the area test's vertices), lat, lon in degrees.
COUNTY = [(57.7580, 5.4014), (57.8045, 6.5406), (59.8194, 7.5287), (59.9862, 6.1801),
          (59.4181, 4.1569), (58.0154, 4.4139), (57.7580, 5.4014)]

# ---------------------------------------------------------------------------
# Published rows and ranges (integers of 1e-9 degrees).


def nano(text):
    """'58.268218596' -> 58268218596, exactly."""
    sign = -1 if text.startswith('-') else 1
    whole, frac = text.lstrip('-').split('.')
    assert len(frac) == 9
    return sign * (int(whole) * NANO + int(frac))


def text_of(value):
    sign = '-' if value < 0 else ''
    value = abs(value)
    return '%s%d.%09d' % (sign, value // NANO, value % NANO)


OLD_ROWS_FIRST = [
    ('C40T0242', '58.268218596', '6.420278704', '0.000825081', '-0.004306183'),
    ('C40T0134', '58.283570170', '6.447006124', '0.000824297', '-0.004310494'),
]
OLD_ROWS_LAST = [
    ('C35T0183', '59.820905401', '6.675071899', '0.000674514', '-0.004488968'),
    ('C35T0003', '59.844165990', '6.512657640', '0.000668904', '-0.004477828'),
]
REN_ROW_FIRST = ('58.291132269', '6.380882513', '0.000821124', '-0.004303500')
REN_ROW_LAST = ('59.820906336', '6.675069652', '0.000673579', '-0.004486721')

OLD_COUNT = 798
REN_COUNT = 871
OLD_DESCENTS = 6
REN_DESCENTS = 5
DESCENT_LIMIT = 20000        # 2e-5 degrees
DUPLICATE_LIMIT = 180        # 1.8e-7 degrees

RANGES = {
    'old': dict(lat=('58.268218596', '59.844165990'), lon=('4.851987553', '7.142845707'),
                dlat=('0.000650121', '0.000825081'), dlon=('-0.004518762', '-0.004260080')),
    'ren': dict(lat=('58.291132269', '59.820906336'), lon=('4.848839803', '7.142845809'),
                dlat=('0.000660027', '0.000822644'), dlon=('-0.004519405', '-0.004264607')),
}
RANGES = {t: {k: (nano(a), nano(b)) for k, (a, b) in r.items()} for t, r in RANGES.items()}

# ---------------------------------------------------------------------------
# Geometry helpers.


def inside(poly, lat, lon):
    """Even-odd test of a closed polygon of (lat, lon) vertices."""
    result = False
    for (a1, o1), (a2, o2) in zip(poly, poly[1:]):
        if (a1 > lat) != (a2 > lat):
            if o1 + (o2 - o1) * (lat - a1) / (a2 - a1) < lon:
                result = not result
    return result


def east_metres(lat):
    return M_PER_DEG * math.cos(lat / RHO)

# ---------------------------------------------------------------------------
# The shift fields.


def linear_old(lat, lon):
    """The older basis' linear approximate shift (degrees)."""
    dp = lat / RHO - 1.030590295791626
    dl = lon / RHO - 0.10406682640314102
    return ((1.2727e-05 - 0.0001020497 * dp + 3.084673e-05 * dl) * RHO,
            (-7.583711e-05 - 0.00010831 * dp - 8.529607e-05 * dl) * RHO)


def linear_ren(lat, lon):
    """The renovated basis' linear approximate shift (degrees)."""
    dp = lat / RHO - 1.030250072479248
    dl = lon / RHO - 0.10342448949813843
    return ((1.2744560081046075e-05 - 0.00010155930067412555 * dp
             + 2.9442220693454146e-05 * dl) * RHO,
            (-7.57546367822215e-05 - 0.00010754950199043378 * dp
             - 8.381594670936465e-05 * dl) * RHO)


def gauss_bump(lat, lon, centre, sigma):
    dy = lat - centre[0]
    dx = (lon - centre[1]) * math.cos(centre[0] / RHO)
    return math.exp(-(dx * dx + dy * dy) / (2.0 * sigma * sigma))


def poly_terms(lat, lon):
    u = (lat - 59.05) / 0.8
    v = (lon - 6.0) / 1.15
    return [1.0, u, v, u * u, u * v, v * v]


def solve(rows, rhs, weights, ridge):
    """Weighted least squares with a ridge term, by normal equations."""
    n = len(rows[0])
    a = [[ridge if i == j else 0.0 for j in range(n)] for i in range(n)]
    b = [0.0] * n
    for row, y, w in zip(rows, rhs, weights):
        for i in range(n):
            b[i] += w * row[i] * y
            for j in range(n):
                a[i][j] += w * row[i] * row[j]
    for col in range(n):                      # Gauss-Jordan, partial pivoting
        piv = max(range(col, n), key=lambda r: abs(a[r][col]))
        a[col], a[piv] = a[piv], a[col]
        b[col], b[piv] = b[piv], b[col]
        for r in range(n):
            if r != col:
                f = a[r][col] / a[col][col]
                for c in range(col, n):
                    a[r][c] -= f * a[col][c]
                b[r] -= f * b[col]
    return [b[i] / a[i][i] for i in range(n)]


class Field:
    """Shift of one basis: linear approximate shift plus a smooth distortion
    (metres north and east: a fitted surface plus fixed bumps)."""

    def __init__(self, linear, bumps, terms, coef_n, coef_e):
        self.linear = linear
        self.bumps = bumps              # [(centre, sigma, amp_n, amp_e)]
        self.terms = terms              # function (lat, lon) -> basis values
        self.coef_n = coef_n
        self.coef_e = coef_e

    def distortion(self, lat, lon):
        t = self.terms(lat, lon)
        gn = sum(c * x for c, x in zip(self.coef_n, t))
        ge = sum(c * x for c, x in zip(self.coef_e, t))
        for centre, sigma, an, ae in self.bumps:
            g = gauss_bump(lat, lon, centre, sigma)
            gn += an * g
            ge += ae * g
        return gn, ge

    def __call__(self, lat, lon):
        a, b = self.linear(lat, lon)
        gn, ge = self.distortion(lat, lon)
        return a + gn / M_PER_DEG, b + ge / east_metres(lat)

# ---------------------------------------------------------------------------
# The land: a coastline inside the county polygon, fjords cut out of it.

COAST = [
    (58.262, 6.420), (58.290, 6.200), (58.335, 5.980), (58.410, 5.780), (58.500, 5.600),
    (58.600, 5.450), (58.720, 5.360), (58.840, 5.300), (58.950, 5.130), (59.050, 4.960),
    (59.150, 4.860), (59.280, 4.800), (59.400, 4.810), (59.490, 4.900), (59.580, 5.100),
    (59.670, 5.400), (59.750, 5.660), (59.810, 5.860), (59.850, 6.040), (59.850, 7.060),
    (59.800, 7.175), (59.000, 7.175), (58.700, 7.000), (58.450, 6.850),
    (58.320, 6.600), (58.262, 6.420),
]

# Fjords and sounds: (centre lat, centre lon, half length, half width (degrees
# of latitude), direction of the length (degrees clockwise from north)).
FJORDS = [
    (59.02, 5.95, 0.30, 0.035, 70.0),    # the main fjord, entering from the west
    (59.17, 5.80, 0.22, 0.025, 60.0),
    (59.33, 5.75, 0.28, 0.030, 40.0),
    (59.50, 5.95, 0.25, 0.022, 65.0),
    (59.62, 6.20, 0.18, 0.020, 80.0),
    (58.70, 5.85, 0.10, 0.015, 120.0),
    (59.25, 5.12, 0.08, 0.030, 10.0),    # sounds between the western islands
    (59.40, 5.05, 0.10, 0.025, 150.0),
    (58.98, 6.50, 0.16, 0.020, 35.0),
]


def in_fjord(lat, lon):
    for clat, clon, half_len, half_wid, direction in FJORDS:
        dy = lat - clat
        dx = (lon - clon) * math.cos(clat / RHO)
        t = math.radians(direction)
        along = dy * math.cos(t) + dx * math.sin(t)
        across = -dy * math.sin(t) + dx * math.cos(t)
        if (along / half_len) ** 2 + (across / half_wid) ** 2 < 1.0:
            return True
    return False


def on_land(lat, lon):
    return inside(COUNTY, lat, lon) and inside(COAST, lat, lon) and not in_fjord(lat, lon)


# Where people live: (lat, lon, share of the clustered points, spread in degrees).
TOWNS = [
    (58.965, 5.730, 0.24, 0.040),
    (58.850, 5.740, 0.08, 0.030),
    (59.410, 5.270, 0.12, 0.035),
    (58.440, 5.990, 0.07, 0.030),
    (58.330, 6.360, 0.05, 0.025),
    (58.760, 5.650, 0.07, 0.035),
    (59.290, 5.300, 0.06, 0.030),
    (59.650, 6.350, 0.05, 0.030),
    (59.120, 6.080, 0.05, 0.035),
    (59.480, 6.250, 0.04, 0.030),
    (59.790, 6.600, 0.04, 0.030),
    (58.620, 6.050, 0.05, 0.040),
    (59.300, 6.900, 0.04, 0.040),
    (59.060, 5.550, 0.04, 0.030),
]
BACKGROUND_SHARE = 0.42
MIN_SPACING = 0.0015          # degrees of latitude (about 170 m)
NOISE_M = 0.010               # point noise, metres per component

# ---------------------------------------------------------------------------
# Fitting the distortion fields.


def land_grid(step):
    pts = []
    lat = 58.25
    while lat < 59.86:
        lon = 4.80
        while lon < 7.20:
            if on_land(lat, lon):
                pts.append((lat, lon))
            lon += step / math.cos(lat / RHO)
        lat += step
    return pts


def residual_m(field_linear, lat, lon, dlat, dlon):
    a, b = field_linear(lat, lon)
    return (dlat - a) * M_PER_DEG, (dlon - b) * east_metres(lat)


def build_fields(rng):
    grid = land_grid(0.05)
    # Regional distortion bumps of a few centimetres, the same in both bases
    # (they are the shape of the terrestrial network both are tied to).
    bumps = []
    for _ in range(7):
        centre = (rng.uniform(58.4, 59.8), rng.uniform(5.2, 7.0))
        bumps.append((centre, rng.uniform(0.12, 0.25), rng.gauss(0.0, 0.03),
                      rng.gauss(0.0, 0.03)))
    north = ((59.86, 6.45), 0.06)   # local distortion at the northern rows

    def terms_old(lat, lon):
        return poly_terms(lat, lon) + [gauss_bump(lat, lon, *north)]

    base = Field(linear_old, bumps, terms_old, [0.0] * 7, [0.0] * 7)
    rows, rn, re_, w = [], [], [], []
    for _, la, lo, da, do in OLD_ROWS_FIRST + OLD_ROWS_LAST:
        la, lo, da, do = (nano(x) / NANO for x in (la, lo, da, do))
        n, e = residual_m(linear_old, la, lo, da, do)
        bn, be = base.distortion(la, lo)
        rows.append(terms_old(la, lo))
        rn.append(n - bn)
        re_.append(e - be)
        w.append(1.0)
    for la, lo in grid:                   # keep the surface small over the land
        bn, be = base.distortion(la, lo)
        rows.append(terms_old(la, lo))
        rn.append(-bn)
        re_.append(-be)
        w.append(0.5 / len(grid))
    old = Field(linear_old, bumps, terms_old, solve(rows, rn, w, 1e-6),
                solve(rows, re_, w, 1e-6))

    # The renovated basis: the same distortion plus a gentle plane (the
    # renovation's own decimetre-level change), fitted through its rows.
    def terms_ren(lat, lon):
        return old.terms(lat, lon) + poly_terms(lat, lon)[:3]

    rows, rn, re_, w = [], [], [], []
    for la, lo, da, do in (REN_ROW_FIRST, REN_ROW_LAST):
        la, lo, da, do = (nano(x) / NANO for x in (la, lo, da, do))
        n, e = residual_m(linear_ren, la, lo, da, do)
        gn, ge = old.distortion(la, lo)
        rows.append(poly_terms(la, lo)[:3])
        rn.append(n - gn)
        re_.append(e - ge)
        w.append(1.0)
    for la, lo in grid:
        rows.append(poly_terms(la, lo)[:3])
        rn.append(0.0)
        re_.append(0.0)
        w.append(0.5 / len(grid))
    ren = Field(linear_ren, bumps, terms_ren, old.coef_n + solve(rows, rn, w, 1e-6),
                old.coef_e + solve(rows, re_, w, 1e-6))
    return old, ren


def report_map(field, rng_key, out=sys.stderr):
    rg = RANGES[rng_key]
    for la100 in range(5990, 5820, -5):
        la = la100 / 100.0
        line = ''
        for lo100 in range(480, 720, 3):
            lo = lo100 / 100.0
            if not inside(COUNTY, la, lo):
                line += ' '
                continue
            if not on_land(la, lo):
                line += '~'
                continue
            a, b = field(la, lo)
            a, b = a * NANO, b * NANO
            ch = '.'
            if a < rg['dlat'][0]:
                ch = 'n'
            if a > rg['dlat'][1]:
                ch = 's'
            if b < rg['dlon'][0]:
                ch = 'e' if ch == '.' else 'X'
            if b > rg['dlon'][1]:
                ch = 'w' if ch == '.' else 'X'
            line += ch
        print('%6.2f %s' % (la, line), file=out)



# ---------------------------------------------------------------------------
# Points and tables.


class Point:
    """One row of a table, in integers of 1e-9 degrees."""
    __slots__ = ('lat', 'lon', 'dlat', 'dlon', 'name', 'fixed')

    def __init__(self, lat, lon, dlat, dlon, name=None, fixed=False):
        self.lat, self.lon, self.dlat, self.dlon = lat, lon, dlat, dlon
        self.name = name
        self.fixed = fixed          # a published row or a range extreme: never moved

    def euref_lat(self):
        return self.lat + self.dlat

    def euref_lon(self):
        return self.lon + self.dlon


class Monument:
    """A surveyed point; old and ren are its rows in the two tables (or None)."""

    def __init__(self, old=None, ren=None):
        self.old, self.ren = old, ren

    def position(self):
        p = self.old or self.ren
        return p.lat / NANO, p.lon / NANO


class Generator:
    def __init__(self, seed):
        self.rng = random.Random(seed)
        self.old_field, self.ren_field = build_fields(self.rng)
        self.fields = {'old': self.old_field, 'ren': self.ren_field}
        self.monuments = []
        self.cells = {}             # spatial hash of monument positions
        self.rejected = {'land': 0, 'spacing': 0, 'old': 0, 'ren': 0}
        old_first = [self.fixed_row(r) for r in OLD_ROWS_FIRST]
        old_last = [self.fixed_row(r) for r in OLD_ROWS_LAST]
        ren_first = Point(*(nano(x) for x in REN_ROW_FIRST), fixed=True)
        ren_last = Point(*(nano(x) for x in REN_ROW_LAST), fixed=True)
        assert old_last[0].euref_lat() == ren_last.euref_lat()
        assert old_last[0].euref_lon() == ren_last.euref_lon()
        # Bounds of lat + dlat for the rows between the published ones.
        self.euref_bounds = {
            'old': (old_first[1].euref_lat(), old_last[0].euref_lat()),
            'ren': (ren_first.euref_lat(), ren_last.euref_lat()),
        }
        for p in old_first + old_last[1:]:
            self.add(Monument(old=p))
        self.add(Monument(old=old_last[0], ren=ren_last))   # re-observed monument
        self.add(Monument(ren=ren_first))

    @staticmethod
    def fixed_row(row):
        name, lat, lon, dlat, dlon = row
        return Point(nano(lat), nano(lon), nano(dlat), nano(dlon), name, fixed=True)

    # -- spacing -----------------------------------------------------------
    def cell_of(self, lat, lon):
        return int(lat / MIN_SPACING), int(lon * math.cos(lat / RHO) / MIN_SPACING)

    def spaced(self, lat, lon):
        ci, cj = self.cell_of(lat, lon)
        c = math.cos(lat / RHO)
        for i in (ci - 1, ci, ci + 1):
            for j in (cj - 1, cj, cj + 1):
                for m in self.cells.get((i, j), ()):
                    mlat, mlon = m.position()
                    if (mlat - lat) ** 2 + ((mlon - lon) * c) ** 2 < MIN_SPACING ** 2:
                        return False
        return True

    def add(self, monument):
        self.monuments.append(monument)
        self.cells.setdefault(self.cell_of(*monument.position()), []).append(monument)

    def remove(self, monument):
        self.monuments.remove(monument)
        self.cells[self.cell_of(*monument.position())].remove(monument)

    # -- values ------------------------------------------------------------
    def noisy_point(self, table, lat, lon):
        """The row of table at MRB 1948 position (lat, lon) degrees."""
        a, b = self.fields[table](lat, lon)
        a += self.rng.gauss(0.0, NOISE_M) / M_PER_DEG
        b += self.rng.gauss(0.0, NOISE_M) / east_metres(lat)
        return Point(round(lat * NANO), round(lon * NANO), round(a * NANO), round(b * NANO))

    def valid(self, table, p, reaches=None):
        """Whether p fits in table: within its ranges (strictly, except that
        the value under `reaches` may equal its bound) and between its
        published first and last rows in lat + dlat."""
        lo, hi = self.euref_bounds[table]
        if not lo < p.euref_lat() < hi:
            return False
        for key, (a, b) in RANGES[table].items():
            v = getattr(p, key)
            if not (a <= v <= b if key == reaches else a < v < b):
                return False
        return True

    def renovated(self, old):
        """The renovated row of a re-observed monument: the same EUREF89
        position, the renovated shift."""
        elat, elon = old.euref_lat() / NANO, old.euref_lon() / NANO
        lat, lon = old.lat / NANO, old.lon / NANO
        for _ in range(3):
            a, b = self.ren_field(lat, lon)
            lat, lon = elat - a, elon - b
        a = self.rng.gauss(0.0, NOISE_M) / M_PER_DEG
        b = self.rng.gauss(0.0, NOISE_M) / east_metres(lat)
        rlat, rlon = round((lat - a) * NANO), round((lon - b) * NANO)
        return Point(rlat, rlon, old.euref_lat() - rlat, old.euref_lon() - rlon)

    # -- positions ---------------------------------------------------------
    def draw_position(self):
        rng = self.rng
        while True:
            if rng.random() < BACKGROUND_SHARE:
                lat, lon = rng.uniform(58.26, 59.85), rng.uniform(4.80, 7.18)
            else:
                r = rng.random() * sum(t[2] for t in TOWNS)
                for tlat, tlon, share, spread in TOWNS:
                    r -= share
                    if r <= 0.0:
                        break
                lat = rng.gauss(tlat, spread)
                lon = rng.gauss(tlon, spread / math.cos(tlat / RHO))
            if not on_land(lat, lon):
                self.rejected['land'] += 1
                continue
            if not self.spaced(lat, lon):
                self.rejected['spacing'] += 1
                continue
            return lat, lon

    def new_monument(self, kind):
        """A new monument of kind 'old', 'ren' or 'both', valid in its tables."""
        while True:
            lat, lon = self.draw_position()
            if kind == 'ren':
                p = self.noisy_point('ren', lat, lon)
                if self.valid('ren', p):
                    return Monument(ren=p)
                self.rejected['ren'] += 1
                continue
            p = self.noisy_point('old', lat, lon)
            if not self.valid('old', p):
                self.rejected['old'] += 1
                continue
            if kind == 'old':
                return Monument(old=p)
            q = self.renovated(p)
            if self.valid('ren', q):
                return Monument(old=p, ren=q)
            self.rejected['ren'] += 1

    # -- the points that hold the extremes --------------------------------
    def pin_value(self, table, component, target):
        """A point on land where the noise-free field of table reaches the
        target in component (0 dlat, 1 dlon); that component is set to the
        target exactly, the other one carries noise."""
        field = self.fields[table]
        solutions = []
        for k in range(240):
            lon = 4.80 + k * 0.01
            lat, step = 58.26, 0.002
            prev = None
            while lat < 59.86:
                if on_land(lat, lon):
                    v = field(lat, lon)[component] * NANO - target
                    if prev is not None and prev[1] * v <= 0.0:
                        a, b = prev[0], lat
                        for _ in range(60):
                            m = 0.5 * (a + b)
                            if (field(m, lon)[component] * NANO - target) * prev[1] <= 0.0:
                                b = m
                            else:
                                a = m
                        solutions.append((0.5 * (a + b), lon))
                    prev = (lat, v)
                else:
                    prev = None
                lat += step
        self.rng.shuffle(solutions)
        for lat, lon in solutions:
            if not (on_land(lat, lon) and self.spaced(lat, lon)):
                continue
            p = self.noisy_point(table, lat, lon)
            if component == 0:
                p.dlat = target
            else:
                p.dlon = target
            p.fixed = True
            if self.valid(table, p, reaches='dlat' if component == 0 else 'dlon'):
                return p
        raise RuntimeError('no place for the %s extreme %s of %s' % (
            'dlat' if component == 0 else 'dlon', text_of(target), table))

    def pin_lon(self, table, target):
        """A point on land at longitude target (degrees * 1e9)."""
        lon = target / NANO
        lats = [58.26 + k * 0.0005 for k in range(3200)]
        self.rng.shuffle(lats)
        for lat in lats:
            if not (on_land(lat, lon) and self.spaced(lat, lon)):
                continue
            p = self.noisy_point(table, lat, lon)
            p.lon = target
            p.fixed = True
            if self.valid(table, p, reaches='lon'):
                return p
        raise RuntimeError('no place for the longitude %s of %s' % (text_of(target), table))

    # -- the tables --------------------------------------------------------
    def generate(self):
        for table in ('old', 'ren'):
            rg = RANGES[table]
            pins = [self.pin_lon(table, rg['lon'][0]), self.pin_lon(table, rg['lon'][1])]
            if table == 'ren':      # fylkold's largest dlat is its first row
                pins.append(self.pin_value(table, 0, rg['dlat'][1]))
            pins += [self.pin_value(table, 0, rg['dlat'][0]),
                     self.pin_value(table, 1, rg['dlon'][0]),
                     self.pin_value(table, 1, rg['dlon'][1])]
            for p in pins:
                self.add(Monument(**{table: p}))
        shared_target = 640
        while self.count('old') < OLD_COUNT:
            kind = 'both' if self.count('both') < shared_target else 'old'
            self.add(self.new_monument(kind))
        while self.count('ren') < REN_COUNT:
            self.add(self.new_monument('ren'))
        self.repair_descents()
        self.plant_descents('old', OLD_DESCENTS)
        self.plant_descents('ren', REN_DESCENTS)
        self.name_points()

    def count(self, kind):
        if kind == 'both':
            return sum(1 for m in self.monuments if m.old and m.ren)
        return sum(1 for m in self.monuments if getattr(m, kind))

    def table(self, table):
        rows = [getattr(m, table) for m in self.monuments if getattr(m, table)]
        rows.sort(key=lambda p: p.euref_lat())
        return rows

    def descents(self, table):
        rows = self.table(table)
        return [(rows[i], rows[i + 1]) for i in range(len(rows) - 1)
                if rows[i + 1].lat <= rows[i].lat]

    def owner(self, p):
        for m in self.monuments:
            if m.old is p or m.ren is p:
                return m
        raise KeyError(p)

    def replace(self, monument):
        """Moves a sampled monument to a new place (same kind)."""
        kind = 'both' if monument.old and monument.ren else ('old' if monument.old else 'ren')
        self.remove(monument)
        self.add(self.new_monument(kind))

    def repair_descents(self):
        """Moves sampled points until lat ascends along lat + dlat."""
        for _ in range(1000):
            found = False
            for table in ('old', 'ren'):
                for a, b in self.descents(table):
                    movable = [p for p in (a, b) if not p.fixed]
                    if not movable:
                        raise RuntimeError('two fixed rows out of latitude order')
                    self.replace(self.owner(self.rng.choice(movable)))
                    found = True
                    break
            if not found:
                return
        raise RuntimeError('latitude order not repaired')

    def plant_descents(self, table, wanted):
        """Places points so that exactly `wanted` neighbours along lat + dlat
        are out of latitude order, each by less than 2e-5 degrees."""
        while len(self.descents(table)) < wanted:
            rows = self.table(table)
            i = self.rng.randrange(2, len(rows) - 3)
            anchor, successor = rows[i], rows[i + 1]
            movers = [m for m in self.monuments
                      if getattr(m, table) and not getattr(m, table).fixed
                      and (m.old is None or m.ren is None)]
            mover = self.rng.choice(movers)
            delta = self.rng.randrange(2000, 16000)
            lat = (anchor.lat - delta) / NANO
            for _ in range(200):
                lon = self.rng.uniform(4.85, 7.14)
                if abs(lon - anchor.lon / NANO) < 0.5:
                    continue
                if not (on_land(lat, lon) and self.spaced(lat, lon)):
                    continue
                p = self.noisy_point(table, lat, lon)
                p.lat = anchor.lat - delta
                if not (self.valid(table, p)
                        and anchor.euref_lat() < p.euref_lat() < successor.euref_lat()):
                    continue
                before = len(self.descents(table))
                self.remove(mover)
                placed = Monument(**{table: p})
                self.add(placed)
                if len(self.descents(table)) == before + 1:
                    break
                self.remove(placed)       # undo: it disturbed another neighbour
                self.add(mover)

    # -- names -------------------------------------------------------------
    @staticmethod
    def sheet(lat, lon):
        letter = 'A' if lon < 5.5 else ('B' if lon < 6.3 else 'C')
        band = min(5, max(0, int((59.95 - lat) / 0.28)))
        return '%s%02dT' % (letter, 35 + band)

    def name_points(self):
        rows = self.table('old')
        taken = {p.name for p in rows if p.name}
        by_sheet = {}
        for p in rows:
            if not p.name:
                by_sheet.setdefault(self.sheet(p.lat / NANO, p.lon / NANO), []).append(p)
        for sheet in sorted(by_sheet):
            points = by_sheet[sheet]
            pool = [n for n in range(1, max(300, 2 * len(points)) + 1)
                    if sheet + '%04d' % n not in taken]
            numbers = self.rng.sample(pool, len(points))
            for p, n in zip(points, numbers):
                p.name = sheet + '%04d' % n

# ---------------------------------------------------------------------------
# Checks of the finished tables (the unit tests check the same on the
# committed source).


def single(x):
    return struct.unpack('f', struct.pack('f', x))[0]


COUNTY_SINGLE = [(single(a), single(b)) for a, b in COUNTY]


def verify(gen):
    old, ren = gen.table('old'), gen.table('ren')
    assert len(old) == OLD_COUNT and len(ren) == REN_COUNT
    for rows, first, last in ((old, OLD_ROWS_FIRST, OLD_ROWS_LAST),
                              (ren, [REN_ROW_FIRST], [REN_ROW_LAST])):
        for p, row in list(zip(rows, first)) + list(zip(rows[-len(last):], last)):
            values = row[1:] if len(row) == 5 else row
            assert (p.lat, p.lon, p.dlat, p.dlon) == tuple(nano(v) for v in values), values
            if len(row) == 5:
                assert p.name == row[0]
    for table, rows, descents in (('old', old, OLD_DESCENTS), ('ren', ren, REN_DESCENTS)):
        rg = RANGES[table]
        for key in ('lat', 'lon', 'dlat', 'dlon'):
            values = [getattr(p, key) for p in rows]
            assert (min(values), max(values)) == rg[key], (table, key)
        e = [p.euref_lat() for p in rows]
        assert all(a < b for a, b in zip(e, e[1:])), table
        out = [a.lat - b.lat for a, b in zip(rows, rows[1:]) if b.lat <= a.lat]
        assert len(out) == descents and all(0 < d < DESCENT_LIMIT for d in out), (table, out)
        for p in rows:
            assert inside(COUNTY_SINGLE, p.lat / NANO, p.lon / NANO)
        by_lat = sorted(rows, key=lambda p: p.lat)
        for i, p in enumerate(by_lat):
            for q in by_lat[i + 1:]:
                if q.lat - p.lat >= DUPLICATE_LIMIT:
                    break
                assert abs(q.lon - p.lon) >= DUPLICATE_LIMIT, table
    names = [p.name for p in old]
    assert len(set(names)) == len(names)
    for n in names:
        assert (len(n) == 8 and n[0] in 'ABC' and 35 <= int(n[1:3]) <= 40 and n[3] == 'T'
                and n[4:].isdigit()), n
    return gen.count('both')

# ---------------------------------------------------------------------------
# Output.


def column(values, per_line, fmt, indent='    '):
    lines = []
    for i in range(0, len(values), per_line):
        chunk = ', '.join(fmt(v) for v in values[i:i + per_line])
        lines.append('%s/* %3d */ %s,' % (indent, i + 1, chunk))
    return '\n'.join(lines)


def write_table(path, command, rows, arrays, description, names_array=None):
    n = len(rows)
    out = [
        '// Generated by %s; do not edit.' % command,
        '//',
    ]
    out += ['// ' + line if line else '//' for line in description]
    out += [
        '#include "common_points.hpp"',
        '',
        'namespace fylk {',
        'namespace {',
        '',
    ]
    if names_array:
        out += [
            'constexpr PointName point_name(const char (&s)[kNameLength + 1]) {',
            '  return {s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7]};',
            '}',
            '',
            'constexpr PointName %s[%d] = {' % (names_array, n),
            column([p.name for p in rows], 4, lambda v: 'point_name("%s")' % v),
            '};',
            '',
        ]
    for array, key in zip(arrays, ('lat', 'lon', 'dlat', 'dlon')):
        out += ['constexpr double %s[%d] = {' % (array, n),
                column([getattr(p, key) for p in rows], 5, text_of),
                '};', '']
    out += [
        '}  // namespace',
        '',
        'const BuiltinTable& builtin_common_points() {',
        '  static constexpr BuiltinTable kTable{%d, %s, %s};' % (
            n, names_array or 'nullptr', ', '.join(arrays)),
        '  return kTable;',
        '}',
        '',
        '}  // namespace fylk',
        '',
    ]
    with open(path, 'w', newline='\n') as f:
        f.write('\n'.join(out))


def description(first_line):
    """The description in the header comment of a generated table."""
    return [
        first_line,
        'latitude and longitude from Greenwich and the shifts to EUREF89, in',
        'degrees, stored in ascending order of lat + dlat.',
        '',
        'These are synthetic stand-ins for the county survey table, with its',
        'published rows, value ranges and order; see the generator for how they',
        'are made and the README for replacing them with a survey table.',
        '',
    ]


OLD_DESCRIPTION = description(
    "fylkold's built-in common points: 798 named points, MRB 1948 (older basis)")
REN_DESCRIPTION = description(
    "fylkren's built-in common points: 871 points, MRB 1948 (renovated basis)")

# ---------------------------------------------------------------------------
# Report.


def report(gen, shared, out=sys.stderr):
    print('rejected draws: %s; shared monuments: %d' % (gen.rejected, shared), file=out)
    for table in ('old', 'ren'):
        print('%s: land (.), sea (~) and where the noise-free field leaves the '
              'ranges (n s e w: dlat low, high, dlon low, high)' % table, file=out)
        report_map(gen.fields[table], table, out)
        rows = gen.table(table)
        field = gen.fields[table]
        dn = [(p.dlat / NANO - field(p.lat / NANO, p.lon / NANO)[0]) * M_PER_DEG for p in rows]
        de = [(p.dlon / NANO - field(p.lat / NANO, p.lon / NANO)[1]) * east_metres(p.lat / NANO)
              for p in rows]
        lin = [field.linear(p.lat / NANO, p.lon / NANO) for p in rows]
        gn = [(p.dlat / NANO - l[0]) * M_PER_DEG for p, l in zip(rows, lin)]
        ge = [(p.dlon / NANO - l[1]) * east_metres(p.lat / NANO) for p, l in zip(rows, lin)]
        rms = lambda v: math.sqrt(sum(x * x for x in v) / len(v))
        print('%s: noise rms %.4f %.4f m; off the linear shift rms %.3f %.3f max %.3f %.3f m'
              % (table, rms(dn), rms(de), rms(gn), rms(ge), max(map(abs, gn)),
                 max(map(abs, ge))), file=out)
        print('%s: descents %s' % (table, [a.lat - b.lat for a, b in zip(rows, rows[1:])
                                          if b.lat <= a.lat]), file=out)
        counts = {}
        for p in rows:
            key = (int((59.9 - p.lat / NANO) / 0.05), int((p.lon / NANO - 4.8) / 0.05))
            counts[key] = counts.get(key, 0) + 1
        for i in range(32):
            line = ''
            for j in range(48):
                c = counts.get((i, j), 0)
                line += ' ' if c == 0 else (str(c) if c < 10 else '#')
            print('%6.2f |%s|' % (59.9 - i * 0.05, line), file=out)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('--seed', type=int, default=1948)
    parser.add_argument('--old', required=True, help="output file of fylkold's table")
    parser.add_argument('--ren', required=True, help="output file of fylkren's table")
    parser.add_argument('--report', action='store_true')
    args = parser.parse_args(argv)
    command = 'generators/gen_common_points.py --seed %d --old %s --ren %s' % (
        args.seed, args.old, args.ren)
    gen = Generator(args.seed)
    gen.generate()
    shared = verify(gen)
    if args.report:
        report(gen, shared)
    write_table(args.old, command, gen.table('old'),
                ['rogahB', 'rogahL', 'rogahDB', 'rogahDL'], OLD_DESCRIPTION, 'rogahNR')
    write_table(args.ren, command, gen.table('ren'),
                ['ROGALB', 'ROGALL', 'ROGALDB', 'ROGALDL'], REN_DESCRIPTION)


if __name__ == '__main__':
    main(sys.argv[1:])

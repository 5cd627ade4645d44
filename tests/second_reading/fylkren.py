"""Second reading of the renovated basis's county formula.

Computes the shift between MRB 1948 and EUREF89 geographic coordinates of
the renovated deliverable: the estimated MRB 1948 position of the backward
direction, the latitude-band search with growing window, the placement of
candidates in eight 45-degree sectors plus an overflow sector, the coverage
test of the four nearest, the sector selection with essential sectors and
thinning, the weighted (or all-candidates, unit-weight) plane fit, the
variance and its quality classes -1..-7 and -11..-17, the coincidence rule
and the linear approximate-shift fallback (-6).  From the design's shift
interpolation on the renovated basis, with the area test of the common-point
tables and area test; the built-in table is read from the data arrays.

Reading choices:
- Sector of an azimuth: 1 + floor(az / 45), at most 8 (the design's "number
  of multiples of 45 that az reaches", with 0 not counted, so that sector 1
  is [0, 45)).
- When the sector selection leaves fewer than four points and no gap, the
  design leaves the fit open: the model returns class None there.
- Equal azimuths or a degenerate fit (det = 0), also left open, give None.
- No extra common points (the built-in table in stored order).
"""
import math

from . import county_edge
from . import tables

DEG = 57.2957795131
LAT, LON, DLAT, DLON = tables.renovated()
N = len(LAT)


def approximate_shift(lat, lon):
    """Linear approximate shift (radians) at a position in radians."""
    dp = lat - 1.030250072479248
    dl = lon - 0.10342448949813843
    return (1.2744560081046075e-05 - 0.00010155930067412555 * dp + 2.9442220693454146e-05 * dl,
            -7.57546367822215e-05 - 0.00010754950199043378 * dp - 8.381594670936465e-05 * dl)


def azim(lat1, lon1, lat2, lon2):
    """Azimuth from point 1 to point 2 in degrees, local plane approximation."""
    a = lat1 - 60.0
    k = 0.5 - (0.01516 + 6.4e-05 * a) * a
    dn = lat2 - lat1
    if dn == 0.0:
        dn = 1e-6
    de = (lon2 - lon1) * k
    if abs(dn) > abs(de):
        t = de / dn
        h = t * (56.2 - 11.5 * t * t)
    else:
        t = dn / de
        h = (90.0 if t >= 0 else -90.0) - t * (56.2 - 11.5 * t * t)
    if dn < 0:
        az = h + 180.0
    elif de < 0:
        az = h + 360.0
    else:
        az = h
    if az < 0:
        az += 360.0
    return az


def _search(y, x, cos_lat, h):
    """One window search.  Returns ('coincide', row) or
    ('stored', store, sectors) with store a dict storage number -> candidate."""
    lo, hi = y - h, y + h
    w = h / cos_lat
    lox, hix = x - w, x + w
    start = N - 1  # 0-based: the last row
    for i in range(N - 1):
        if LAT[i] >= lo and lox < LON[i] < hix:
            start = i
            break
    store = {}
    # sector: [state, slot1, slot2] for sectors 1..9
    sectors = {k: [0, None, None] for k in range(1, 10)}
    m = 0
    i = start
    while i < N and lo < LAT[i] < hi:
        d2 = ((LON[i] - x) * cos_lat) ** 2 + (LAT[i] - y) ** 2
        if d2 < 2e-7:
            return ("coincide", i)
        az = azim(y, x, LAT[i], LON[i])
        k = min(1 + int(az // 45.0), 8)
        cand = (d2, az, LAT[i], LON[i], DLAT[i], DLON[i])
        for sec in (k, 9):
            st = sectors[sec]
            if st[0] == 0:
                m += 1
                st[:] = [1, m, None]
                store[m] = cand
                break
            if st[0] == 1:
                m += 1
                if store[st[1]][0] >= d2:
                    st[:] = [2, m, st[1]]
                else:
                    st[:] = [2, st[1], m]
                store[m] = cand
                break
            if store[st[1]][0] > d2:
                sn = st[2]
                st[:] = [2, sn, st[1]]
                store[sn] = cand
                break
            if store[st[2]][0] > d2:
                store[st[2]] = cand
                break
            # beats neither slot: offer to sector 9 (from sector 9: dropped)
        i += 1
    return ("stored", store, sectors)


def _fit(points, y, x, cos_lat, weighted):
    n = len(points)
    if weighted:
        d2max = max(p[0] for p in points)
        ws = [1.0 / ((9.9 / d2max) * p[0] + 0.1) for p in points]
    else:
        ws = [1.0] * n
    wsum = sum(ws)
    mlat = sum(w * p[2] for w, p in zip(ws, points)) / wsum
    mlon = sum(w * p[3] for w, p in zip(ws, points)) / wsum
    dys = [p[2] - mlat for p in points]
    dxs = [(p[3] - mlon) * cos_lat for p in points]
    sxx = sum(w * dx * dx for w, dx in zip(ws, dxs))
    syy = sum(w * dy * dy for w, dy in zip(ws, dys))
    sxy = sum(w * dx * dy for w, dx, dy in zip(ws, dxs, dys))
    det = sxx * syy - sxy * sxy
    if det == 0:
        return None
    y0 = y - mlat
    x0 = (x - mlon) * cos_lat
    shift, v = [], []
    for col in (4, 5):
        s = [p[col] for p in points]
        s_s = sum(w * si for w, si in zip(ws, s))
        sy_s = sum(w * si * dy for w, si, dy in zip(ws, s, dys))
        sx_s = sum(w * si * dx for w, si, dx in zip(ws, s, dxs))
        sss = sum(w * si * si for w, si in zip(ws, s))
        m_s = s_s / wsum
        by = (sy_s * sxx - sx_s * sxy) / det
        bx = (sx_s * syy - sy_s * sxy) / det
        shift.append((x0 * bx + y0 * by + m_s) / DEG)
        vs = sss - (bx * bx * sxx + 2 * bx * by * sxy + by * by * syy + wsum * m_s * m_s)
        v.append(vs if vs > 0 else 1e-20)
    q = (y0 * y0 * syy - x0 * y0 * sxy + x0 * x0 * sxx) / det + 1.0 / wsum
    var = (v[1] * cos_lat ** 2 + v[0]) / (n - 3) * q * 6.2e10
    cls = -1
    for lim, c in ((0.0001, -2), (0.0004, -3), (0.0025, -4), (0.01, -5), (0.04, -6), (1.0, -7)):
        if var > lim:
            cls = c
    return shift[0], shift[1], cls, var


def shift(phi, lam):
    """Shift (dlat, dlon in radians), class and detail at an MRB 1948
    position (radians, longitude from Greenwich) inside the county.
    Returns (dlat, dlon, class, info) with info naming the branch."""
    y, x = phi * DEG, lam * DEG
    cos_lat = math.cos(phi)
    h = 0.15
    while True:
        res = _search(y, x, cos_lat, h)
        if res[0] == "coincide":
            i = res[1]
            return DLAT[i] / DEG, DLON[i] / DEG, -1, "coincides with row %d" % (i + 1)
        store, sectors = res[1], res[2]
        if len(store) >= 5:
            break
        if h < 0.3:
            h *= 1.5
        else:
            s_lat, s_lon = approximate_shift(phi, lam)
            return s_lat, s_lon, -6, "fallback (%d stored)" % len(store)
    m = len(store)
    ids = sorted(store)
    azs = [store[j][1] for j in ids]
    if len(set(azs)) != m:
        return None, None, None, "equal azimuths"
    ra = {j: 1 + sum(1 for k in ids if store[k][1] < store[j][1]) for j in ids}
    rd = {j: (1 if store[j][0] == 0 else 1 + sum(1 for k in ids if store[k][0] < store[j][0]))
          for j in ids}
    order = {ra[j]: j for j in ids}  # position 1..m -> storage number
    work = []
    gap = False
    for pos in range(1, m + 1):
        e = order[pos]
        if rd[e] > 4:
            continue
        p = pos
        while True:
            p = p % m + 1
            if rd[order[p]] <= 4:
                break
        work.append(e)
        diff = store[order[p]][1] - store[e][1]
        if diff < 0:
            diff += 360.0
        if diff > 185.0:
            gap = True
    if not gap:
        pts = [store[j] for j in work[:4]]
        fit = _fit(pts, y, x, cos_lat, True)
        if fit is None:
            return None, None, None, "degenerate fit"
        return fit[0], fit[1], fit[2], "four nearest (var %.3g)" % fit[3]
    # sector selection
    occ = [k for k in range(1, 9) if sectors[k][0] != 0]
    for idx, k in enumerate(occ):
        prev_k = occ[idx - 1]
        next_k = occ[(idx + 1) % len(occ)]
        diff = store[sectors[next_k][1]][1] - store[sectors[prev_k][1]][1]
        if idx == 0 or idx == len(occ) - 1:
            diff += 360.0
        if diff > 180.0:
            sectors[k][0] = 30
    while True:
        active = sum(1 for k in range(1, 9) if sectors[k][0] in (1, 2, 30))
        best, best_rd = None, 0
        for k in range(1, 9):
            if sectors[k][0] not in (1, 2):
                continue
            s1 = sectors[k][1]
            p = ra[s1]
            before = order[(p - 2) % m + 1]
            after = order[p % m + 1]
            if abs(store[after][1] - store[before][1]) > 185.0:
                continue
            if rd[s1] > best_rd:
                best, best_rd = k, rd[s1]
        if best is None:
            break
        if active > 4:
            sectors[best][0] = 20
        if not active > 5:
            break
    work = [sectors[k][1] for k in range(1, 9) if sectors[k][0] in (1, 2, 30)]
    gap = any(store[b][1] - store[a][1] > 185.0 for a, b in zip(work, work[1:]))
    gap = gap or store[work[0]][1] - store[work[-1]][1] + 360.0 > 185.0
    if gap:
        fit = _fit([store[j] for j in ids], y, x, cos_lat, False)
        if fit is None:
            return None, None, None, "degenerate fit"
        return fit[0], fit[1], fit[2] - 10, "all %d candidates (var %.3g)" % (m, fit[3])
    if len(work) < 4:
        return None, None, None, "sector selection left %d points" % len(work)
    fit = _fit([store[j] for j in work[:4]], y, x, cos_lat, True)
    if fit is None:
        return None, None, None, "degenerate fit"
    return fit[0], fit[1], fit[2], "sector selection (var %.3g)" % fit[3]


def traw(direction, lat, lon):
    """The renovated county formula: direction 0 MRB 1948 -> EUREF89, 1 back;
    radians, longitude from Greenwich.  Returns (lat', lon', code, info),
    code 19 outside the county area (coordinates None)."""
    if direction == 0:
        phi, lam = lat, lon
    else:
        s_lat, s_lon = approximate_shift(lat, lon)
        phi, lam = lat - s_lat, lon - s_lon
    if county_edge.area_test(phi, lam) < 0:
        return None, None, 19, "outside"
    d_lat, d_lon, cls, info = shift(phi, lam)
    if cls is None:
        return None, None, None, info
    if direction == 1 and info.startswith("fallback"):
        d_lat, d_lon = s_lat, s_lon
    sign = 1.0 if direction == 0 else -1.0
    return lat + sign * d_lat, lon + sign * d_lon, cls, info


ARCSEC = 206264.806247
OSLO = 0.187150201332923


def tavi_mrb_to_euref(lat_s, lon_oslo_s):
    """TaviTrans 9 -> 84: MRB 1948 geographic (arc seconds, longitude from
    Oslo) to EUREF89 geographic (arc seconds).  Returns (lat", lon", code, info)."""
    lat = lat_s * county_edge.ARCSEC_TO_RAD
    lon = lon_oslo_s * county_edge.ARCSEC_TO_RAD + OSLO
    if not (1.0 <= lat <= 1.25 and 0.07 <= lon <= 0.58):
        return None, None, 19, "range"
    la, lo, code, info = traw(0, lat, lon)
    if la is None:
        return None, None, code, info
    return la * ARCSEC, lo * ARCSEC, code, info


def tavi_euref_to_mrb(lat_s, lon_s):
    """TaviTrans 84 -> 9: EUREF89 geographic (arc seconds) to MRB 1948
    geographic (arc seconds, longitude from Oslo)."""
    lat = lat_s * county_edge.ARCSEC_TO_RAD
    lon = lon_s * county_edge.ARCSEC_TO_RAD
    if not (abs(lat) <= 1.56 and -3.142 <= lon <= 3.142):
        return None, None, 19, "range"
    la, lo, code, info = traw(1, lat, lon)
    if la is None:
        return None, None, code, info
    return la * ARCSEC, (lo - OSLO) * ARCSEC, code, info

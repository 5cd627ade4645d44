"""Holds the second readings against the built libraries.

Usage: python3 -m second_reading.compare [--no-sweep | --sweep N]  (from
tests/; N random points per road, default 1500; FYLK_BUILD_DIR names
the build directory, default build/ of the worktree).  Reports per module
and road the largest coordinate difference and every point whose code,
class, zone or axis disagrees.  Plane differences are in metres, geographic
ones converted to metres on the ground (1" of latitude = 30.9 m).
"""
import math
import random
import sys

from . import cases
from . import county_edge
from . import fylkren
from . import fylkren_points
from . import lib
from . import national
from . import zones

RAD = 4.848136811097625e-06


class Report:
    def __init__(self, title):
        self.title = title
        self.max_diff = {}
        self.count = {}
        self.skipped = 0
        self.bad = []

    def diff(self, road, label, d):
        self.count[road] = self.count.get(road, 0) + 1
        if d is not None and d > self.max_diff.get(road, (-1.0, ""))[0]:
            self.max_diff[road] = (d, label)

    def mismatch(self, road, label, pred, got):
        self.bad.append("  %s | %s: predicted %s, library %s" % (road, label, pred, got))

    def show(self):
        print("== %s" % self.title)
        for road in sorted(self.count):
            d = self.max_diff.get(road)
            print("  %-16s %4d points, largest difference %s" % (
                road, self.count[road], "%.3g m at %s" % d if d and d[0] >= 0 else "-"))
        if self.skipped:
            print("  %d points on roads that the reading does not model (skipped)" % self.skipped)
        print("  disagreements: %d" % len(self.bad))
        for line in self.bad:
            print(line)


def _plane(a, b):
    return math.hypot(a[0] - b[0], a[1] - b[1])


def _geo_arcsec(a, b, lat_s):
    return math.hypot(a[0] - b[0], (a[1] - b[1]) * math.cos(lat_s * RAD)) * 30.87


def run_national(libold):
    rep = Report("national formula (fylkold)")
    for road, label, args in cases.national_cases():
        if road == "axis->utm":
            axis, x, y = args
            pred = national.axis_to_ed50_utm(axis, x, y)
            if pred is None:
                rep.skipped += 1
                continue
            got = lib.tavi(libold, axis, x, y, national.ZONE[axis])
            if pred[2] != got[2]:
                rep.mismatch(road, label, "code %d" % pred[2], "code %d" % got[2])
            rep.diff(road, label, _plane(pred, got) if pred[2] == 0 and got[2] == 0 else None)
        else:
            zone, x, y, axis = args
            pred = national.ed50_utm_to_axis(zone, x, y, axis)
            if pred is None:
                rep.skipped += 1
                continue
            if axis:
                n, e, err = lib.tavi(libold, zone, x, y, axis)
                got = (n, e, axis, err)
            else:
                got = lib.geo(libold, 3, zone, x, y, 4, 0)
            if (pred[2], pred[3]) != (got[2], got[3]) and not (pred[3] and pred[3] == got[3]):
                rep.mismatch(road, label, "axis %d code %d" % pred[2:], "axis %d code %d" % got[2:])
            rep.diff(road, label, _plane(pred, got) if pred[3] == 0 and got[3] == 0 else None)
    return rep


def run_county_edge(libs):
    rep = Report("county-edge tests")
    for road, label, (lat_s, lon_s) in cases.county_edge_cases():
        for name, handle in libs.items():
            variant = "old" if name == "fylkold" else "ren"
            if road == "euref->ed50":
                if label.endswith("(old)") and variant != "old" or label.endswith("(ren)") and variant != "ren":
                    continue
                pred = county_edge.euref_to_ed50_code(lat_s, lon_s, variant)
                got = lib.tavi(handle, 84, lat_s, lon_s, 50)[2]
            elif road.startswith("euref->mrb"):
                if not road.endswith(variant):
                    continue
                pred = county_edge.euref_to_mrb_code(lat_s, lon_s, variant)
                got = lib.tavi(handle, 84, lat_s, lon_s, 9)[2]
            else:
                pred = county_edge.ed50_to_euref_code(lat_s, lon_s)
                got = lib.tavi(handle, 50, lat_s, lon_s, 84)[2]
            r = "%s %s" % (road.split()[0], name)
            rep.diff(r, label, None)
            if pred is None:
                rep.skipped += 1
            elif (pred if pred else 0) != (got if got > 0 else 0):
                rep.mismatch(r, label, pred, got)
    for road, label, (lat, lon) in cases.area_cases():
        pred = county_edge.area_test(lat, lon)
        for name, handle in libs.items():
            rep.diff("finomr " + name, label, None)
            got = lib.finomr(handle, lat, lon)
            if pred != got:
                rep.mismatch("finomr " + name, label, pred, got)
    return rep


def run_fylkren(libren):
    rep = Report("renovated county formula (fylkren)")
    for direction, la, lo, note in fylkren_points.POINTS:
        if direction == 0:
            lat_s, lon_s = la * 3600.0, (math.radians(lo) - fylkren.OSLO) * fylkren.ARCSEC
            pred = fylkren.tavi_mrb_to_euref(lat_s, lon_s)
            got = lib.tavi(libren, 9, lat_s, lon_s, 84)
            road = "mrb->euref"
        else:
            lat_s, lon_s = la * 3600.0, lo * 3600.0
            pred = fylkren.tavi_euref_to_mrb(lat_s, lon_s)
            got = lib.tavi(libren, 84, lat_s, lon_s, 9)
            road = "euref->mrb"
        label = "%.4f %.4f (%s)" % (la, lo, note)
        if pred[2] is None:
            rep.skipped += 1
            continue
        if pred[2] != got[2]:
            rep.mismatch(road, label, "class %d [%s]" % (pred[2], pred[3]), "class %d" % got[2])
        ok = pred[0] is not None and got[2] != 19 and got[2] <= 0
        rep.diff(road, label, _geo_arcsec(pred, got, lat_s) if ok else None)
    return rep


def run_zones(libold):
    rep = Report("zones and axes (fylkold)")
    for road, label, args in cases.zone_cases():
        if road == "FinnAkse":
            pred, got = zones.finn_akse(*args), lib.finn_akse(libold, *args)
            rep.diff(road, label, None)
        elif road == "FinnSone":
            pred, got = zones.finn_sone(*args), lib.finn_sone(libold, *args)
            rep.diff(road, label, None)
        elif road == "auto utm":
            lat_s, lon_s = args
            for k, (ft, tt) in ((3, (6, 7)), (2, (2, 3))):
                px, py, pz = zones.geo_to_utm_auto(k, lat_s * RAD, lon_s * RAD)
                n, e, z, err = lib.geo(libold, ft, 0, lat_s, lon_s, tt, 0)
                r = "auto utm %d->%d" % (ft, tt)
                if (pz, 0) != (z, err):
                    rep.mismatch(r, label, "zone %d" % pz, "zone %d code %d" % (z, err))
                rep.diff(r, label, _plane((px, py), (n, e)) if err == 0 else None)
            pz, z = zones.county_axis(args[1] / 206264.806247, 0), lib.geo(libold, 5, 0, lat_s, lon_s, 10, 0)[2]
            rep.diff("county axis", label, None)
            if pz != z:
                rep.mismatch("county axis", label, pz, z)
            continue
        elif road == "mrb geo->axis":
            lat_s, lon_s = args
            px, py, pa, perr = zones.mrb_geographic_to_axis_auto(lat_s * RAD, lon_s * RAD + fylkren.OSLO)
            n, e, a, err = lib.geo(libold, 5, 0, lat_s, lon_s, 4, 0)
            if (pa, perr) != ((a if err == 0 else pa), err):
                rep.mismatch(road, label, "axis %d code %d" % (pa, perr), "axis %d code %d" % (a, err))
            rep.diff(road, label, _plane((px, py), (n, e)) if perr == 0 and err == 0 else None)
            continue
        else:
            axis, x, y = args
            px, py, pa, perr = zones.axis_to_axis_auto(axis, x, y)
            n, e, a, err = lib.geo(libold, 4, axis, x, y, 4, 0)
            if (pa, perr) != (a, err) and not (perr and perr == err):
                rep.mismatch(road, label, "axis %d code %d" % (pa, perr), "axis %d code %d" % (a, err))
            rep.diff(road, label, _plane((px, py), (n, e)) if perr == 0 and err == 0 else None)
            continue
        if pred != got:
            rep.mismatch(road, label, pred, got)
    return rep


def sweep(old, ren, rep_nat, rep_edge, rep_ren, rep_zone, count=1500):
    """Seeded random points on every road, reported like the branch points."""
    rnd = random.Random(1948)
    for _ in range(count):
        axis, x, y = cases.random_axis_point(rnd)
        pred = national.axis_to_ed50_utm(axis, x, y)
        if pred is None:
            continue
        got = lib.tavi(old, axis, x, y, national.ZONE[axis])
        label = "random axis %d (%.3f, %.3f)" % (axis, x, y)
        if pred[2] != got[2]:
            rep_nat.mismatch("axis->utm random", label, pred[2], got[2])
        rep_nat.diff("axis->utm random", label, _plane(pred, got) if got[2] == 0 else None)
    for _ in range(count):
        x, y, axis = cases.random_zone32_point(rnd)
        pred = national.ed50_utm_to_axis(32, x, y, axis)
        if pred is None:
            continue
        got = (lib.tavi(old, 32, x, y, axis) + (0,))[:2] + (axis, lib.tavi(old, 32, x, y, axis)[2]) \
            if axis else lib.geo(old, 3, 32, x, y, 4, 0)
        label = "random zone 32 (%.3f, %.3f) axis %d" % (x, y, axis)
        if (pred[2], pred[3]) != (got[2], got[3]):
            rep_nat.mismatch("utm->axis random", label, pred[2:], got[2:])
        rep_nat.diff("utm->axis random", label, _plane(pred, got) if got[3] == 0 else None)
    for _ in range(count):
        lat_s, lon_s = rnd.uniform(57.6, 60.1) * 3600, rnd.uniform(4.0, 7.7) * 3600
        for name, handle in (("fylkold", old), ("fylkren", ren)):
            v = "old" if name == "fylkold" else "ren"
            for road, fc, tc, pred in (
                    ("euref->ed50", 84, 50, county_edge.euref_to_ed50_code(lat_s, lon_s, v)),
                    ("euref->mrb", 84, 9, county_edge.euref_to_mrb_code(lat_s, lon_s, v)),
                    ("ed50->euref", 50, 84, county_edge.ed50_to_euref_code(lat_s, lon_s))):
                got = lib.tavi(handle, fc, lat_s, lon_s, tc)[2]
                r = "%s %s random" % (road, name)
                rep_edge.diff(r, "", None)
                if pred is not None and pred != (got if got > 0 else 0):
                    rep_edge.mismatch(r, "%.6f %.6f" % (lat_s / 3600, lon_s / 3600), pred, got)
    for _ in range(count):
        la, lo = rnd.uniform(57.7, 60.0), rnd.uniform(4.1, 7.6)
        for direction in (0, 1):
            if direction == 0:
                lat_s, lon_s = la * 3600.0, (math.radians(lo) - fylkren.OSLO) * fylkren.ARCSEC
                pred, got = fylkren.tavi_mrb_to_euref(lat_s, lon_s), lib.tavi(ren, 9, lat_s, lon_s, 84)
            else:
                lat_s, lon_s = la * 3600.0, lo * 3600.0
                pred, got = fylkren.tavi_euref_to_mrb(lat_s, lon_s), lib.tavi(ren, 84, lat_s, lon_s, 9)
            road = ("mrb->euref" if direction == 0 else "euref->mrb") + " random"
            label = "%.6f %.6f" % (la, lo)
            if pred[2] is None:
                rep_ren.skipped += 1
                continue
            if pred[2] != got[2]:
                rep_ren.mismatch(road, label, "class %d [%s]" % (pred[2], pred[3]), "class %d" % got[2])
            ok = pred[0] is not None and got[2] <= 0
            rep_ren.diff(road, label, _geo_arcsec(pred, got, lat_s) if ok else None)
    for _ in range(count):
        lon = rnd.uniform(-0.3, 0.7)
        a, z = rnd.choice((0, -1)), rnd.choice((0, -1))
        for road, pred, got in (("FinnAkse random", zones.finn_akse(lon, a), lib.finn_akse(old, lon, a)),
                                ("FinnSone random", zones.finn_sone(lon, z), lib.finn_sone(old, lon, z))):
            rep_zone.diff(road, "", None)
            if pred != got:
                rep_zone.mismatch(road, "lon %.17g" % lon, pred, got)
        lat_s, lon_s = rnd.uniform(54, 75) * 3600, rnd.uniform(-4, 41) * 3600
        px, py, pz = zones.geo_to_utm_auto(3, lat_s * RAD, lon_s * RAD)
        n, e, zz, err = lib.geo(old, 6, 0, lat_s, lon_s, 7, 0)
        label = "%.6f %.6f" % (lat_s / 3600, lon_s / 3600)
        if (pz, 0) != (zz, err):
            rep_zone.mismatch("auto utm 6->7 random", label, pz, (zz, err))
        rep_zone.diff("auto utm 6->7 random", label, _plane((px, py), (n, e)) if err == 0 else None)
        lat_s, lon_s = rnd.uniform(57.3, 71.6) * 3600, rnd.uniform(-6.0, 23.0) * 3600
        px, py, pa, perr = zones.mrb_geographic_to_axis_auto(lat_s * RAD, lon_s * RAD + fylkren.OSLO)
        n, e, a, err = lib.geo(old, 5, 0, lat_s, lon_s, 4, 0)
        label = "%.6f %.6f from Oslo" % (lat_s / 3600, lon_s / 3600)
        if (pa, perr) != ((a if err == 0 else pa), err):
            rep_zone.mismatch("mrb geo->axis random", label, (pa, perr), (a, err))
        rep_zone.diff("mrb geo->axis random", label, _plane((px, py), (n, e)) if err == 0 == perr else None)
        axis = rnd.randint(1, 8)
        n0, n1, e0, e1 = national.AXIS_RANGE[axis]
        x, y = rnd.uniform(n0, n1), rnd.uniform(max(e0, -200000), min(e1, 200000))
        px, py, pa, perr = zones.axis_to_axis_auto(axis, x, y)
        n, e, a, err = lib.geo(old, 4, axis, x, y, 4, 0)
        label = "axis %d (%.3f, %.3f)" % (axis, x, y)
        if (pa, perr) != (a, err) and not (perr and perr == err):
            rep_zone.mismatch("axis->axis random", label, (pa, perr), (a, err))
        rep_zone.diff("axis->axis random", label, _plane((px, py), (n, e)) if err == 0 == perr else None)


def main():
    old, ren = lib.load("fylkold"), lib.load("fylkren")
    reports = [run_national(old), run_county_edge({"fylkold": old, "fylkren": ren}),
               run_fylkren(ren), run_zones(old)]
    if "--no-sweep" not in sys.argv:
        count = int(sys.argv[sys.argv.index("--sweep") + 1]) if "--sweep" in sys.argv else 1500
        sweep(old, ren, *reports, count=count)
    for r in reports:
        r.show()
    return 1 if any(r.bad for r in reports) else 0


if __name__ == "__main__":
    sys.exit(main())

"""Prints every branch point with the reading's prediction, as Markdown
rows (no library needed): python3 -m second_reading.table [module]."""
import math
import sys

from . import cases
from . import county_edge
from . import fylkren
from . import fylkren_points
from . import national
from . import zones

RAD = 4.848136811097625e-06


def _fmt(v):
    return "-" if v is None else ("%.4f" % v if isinstance(v, float) else str(v))


def national_rows():
    for road, label, args in cases.national_cases():
        if road == "axis->utm":
            p = national.axis_to_ed50_utm(*args)
            road_s = "TaviTrans %d -> %d" % (args[0], national.ZONE.get(args[0], 0))
            inp = "%.4f, %.4f" % args[1:]
            out = "not modelled" if p is None else "%s, %s, code %d" % (_fmt(p[0]), _fmt(p[1]), p[2])
        else:
            p = national.ed50_utm_to_axis(*args)
            road_s = ("TaviTrans %d -> %d" % (args[0], args[3]) if args[3]
                      else "GeoTrans 3/%d -> 4/0" % args[0])
            inp = "%.4f, %.4f" % args[1:3]
            out = "not modelled" if p is None else "%s, %s, axis %d, code %d" % (
                _fmt(p[0]), _fmt(p[1]), p[2], p[3])
        yield road_s, label, inp, out


def edge_rows():
    for road, label, (lat_s, lon_s) in cases.county_edge_cases():
        inp = "%.6f, %.6f" % (lat_s, lon_s)
        if road == "euref->ed50":
            v = [("fylkold", "old"), ("fylkren", "ren")]
            if label.endswith("(old)"):
                v = v[:1]
            elif label.endswith("(ren)"):
                v = v[1:]
            out = "; ".join("%s %s" % (n, county_edge.euref_to_ed50_code(lat_s, lon_s, x)) for n, x in v)
            yield "TaviTrans 84 -> 50", label, inp, out
        elif road.startswith("euref->mrb"):
            x = road.split()[1]
            yield ("TaviTrans 84 -> 9 (%s)" % ("fylkold" if x == "old" else "fylkren"), label, inp,
                   str(county_edge.euref_to_mrb_code(lat_s, lon_s, x)))
        else:
            yield "TaviTrans 50 -> 84 (both)", label, inp, str(county_edge.ed50_to_euref_code(lat_s, lon_s))


def area_rows():
    for road, label, (lat, lon) in cases.area_cases():
        yield "finomr (both)", label, "%.17g, %.17g" % (lat, lon), str(county_edge.area_test(lat, lon))


def fylkren_rows():
    for d, la, lo, note in fylkren_points.POINTS:
        if d == 0:
            lat_s, lon_s = la * 3600.0, (math.radians(lo) - fylkren.OSLO) * fylkren.ARCSEC
            p = fylkren.tavi_mrb_to_euref(lat_s, lon_s)
            road = "TaviTrans 9 -> 84"
        else:
            lat_s, lon_s = la * 3600.0, lo * 3600.0
            p = fylkren.tavi_euref_to_mrb(lat_s, lon_s)
            road = "TaviTrans 84 -> 9"
        yield road, note, "%.6f, %.6f" % (lat_s, lon_s), "%s, %s, class %s" % (_fmt(p[0]), _fmt(p[1]), p[2])


def zone_rows():
    for road, label, args in cases.zone_cases():
        if road == "FinnAkse":
            yield road, label, "%.17g, %d" % args, str(zones.finn_akse(*args))
        elif road == "FinnSone":
            yield road, label, "%.17g, %d" % args, str(zones.finn_sone(*args))
        elif road == "auto utm":
            x, y, z = zones.geo_to_utm_auto(3, args[0] * RAD, args[1] * RAD)
            x2, y2, z2 = zones.geo_to_utm_auto(2, args[0] * RAD, args[1] * RAD)
            yield ("GeoTrans 6/0 -> 7/0, 2/0 -> 3/0", label, "%.6f, %.6f" % args,
                   "zone %d: %.4f, %.4f; ED50: %.4f, %.4f" % (z, x, y, x2, y2))
        elif road == "mrb geo->axis":
            x, y, a, e = zones.mrb_geographic_to_axis_auto(args[0] * RAD, args[1] * RAD + fylkren.OSLO)
            yield "GeoTrans 5/0 -> 4/0", label, "%.6f, %.6f" % args, "axis %d, %s, %s, code %d" % (
                a, _fmt(x), _fmt(y), e)
        else:
            x, y, a, e = zones.axis_to_axis_auto(*args)
            yield "GeoTrans 4/%d -> 4/0" % args[0], label, "%.1f, %.1f" % args[1:], \
                "axis %d, %s, %s, code %d" % (a, _fmt(x), _fmt(y), e)


MODULES = {"national": national_rows, "county_edge": edge_rows, "area": area_rows, "fylkren": fylkren_rows, "zones": zone_rows}


def main():
    names = sys.argv[1:] or list(MODULES)
    for name in names:
        print("### %s\n\n| road | point | input | predicted |\n|---|---|---|---|" % name)
        for row in MODULES[name]():
            print("| %s |" % " | ".join(row))
        print()


if __name__ == "__main__":
    main()

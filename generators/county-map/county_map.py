#!/usr/bin/python3
"""Draws the county's own data, as written by `fylktrans export-layers`, into
a PNG: fylkren's quality classes over the county, the county polygon, and
the built-in common points of both deliverables.

    ./build/fylktrans export-layers build/county.gpkg
    /usr/bin/python3 generators/county-map/county_map.py build/county.gpkg generators/county-map/county-map.png

The map is drawn in the layers' own coordinates (MRB 1948 latitude and
longitude from Greenwich, degrees), with a longitude scale of cos(latitude)
at the county's middle so that distances look true.  Needs GDAL's Python
binding (Debian python3-gdal) and matplotlib (python3-matplotlib).
"""

import argparse
import math
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
from matplotlib.collections import PolyCollection  # noqa: E402
from matplotlib.patches import Patch  # noqa: E402
from osgeo import ogr  # noqa: E402

# Quality classes: -1..-7 a weighted plane fit on four points, -11..-17 a fit
# on all collected points with unit weights; better to worse within each.
FOUR_POINT = list(range(-1, -8, -1))
ALL_POINTS = list(range(-11, -18, -1))
NOTES = {-1: ", four points, best", -7: ", four points, worst", -6: ": also the linear shift",
         -11: ", all points, best", -17: ", all points, worst"}


def class_colours():
    greens = matplotlib.colormaps["YlGn"]
    purples = matplotlib.colormaps["RdPu"]
    colours = {}
    for k, c in enumerate(FOUR_POINT):
        colours[c] = greens(0.9 - 0.11 * k)
    for k, c in enumerate(ALL_POINTS):
        colours[c] = purples(0.9 - 0.11 * k)
    return colours


def rings(layer):
    """(ring points, feature) of every polygon of a layer (outer rings)."""
    layer.ResetReading()
    for feature in layer:
        geom = feature.GetGeometryRef()
        yield geom.GetGeometryRef(0).GetPoints(), feature


def points(layer):
    layer.ResetReading()
    xs, ys = [], []
    for feature in layer:
        geom = feature.GetGeometryRef()
        xs.append(geom.GetX())
        ys.append(geom.GetY())
    return xs, ys


def layer(dataset, name):
    found = dataset.GetLayerByName(name)
    if found is None:
        sys.exit("county_map: %s has no layer %s (write it with fylktrans export-layers)"
                 % (dataset.GetDescription(), name))
    return found


def draw(source, target):
    dataset = ogr.Open(source)
    if dataset is None:
        sys.exit("county_map: cannot open %s" % source)
    colours = class_colours()
    fig, ax = plt.subplots(figsize=(8.0, 6.6), dpi=100)

    cells, faces, seen = [], [], set()
    for ring, feature in rings(layer(dataset, "quality_fylkren")):
        quality = feature["quality_class"]
        cells.append([(x, y) for x, y, *_ in ring])
        faces.append(colours.get(quality, (0.8, 0.8, 0.8, 1.0)))
        seen.add(quality)
    ax.add_collection(PolyCollection(cells, facecolors=faces, edgecolors="none"))

    county = layer(dataset, "county_area")
    county_ring = next(rings(county))[0]
    ax.plot([p[0] for p in county_ring], [p[1] for p in county_ring], color="black",
            linewidth=1.2, label="county area")

    styles = {"common_points_fylkold": dict(marker="o", s=7, facecolors="none",
                                            edgecolors="#1f3a93", linewidths=0.6,
                                            label="fylkold common points (798)"),
              "common_points_fylkren": dict(marker="+", s=9, color="#c0392b", linewidths=0.6,
                                            label="fylkren common points (871)")}
    for name, style in styles.items():
        xs, ys = points(layer(dataset, name))
        style["label"] = style["label"].split(" (")[0] + " (%d)" % len(xs)
        ax.scatter(xs, ys, **style)

    south = min(p[1] for p in county_ring)
    north = max(p[1] for p in county_ring)
    ax.set_aspect(1 / math.cos(math.radians((south + north) / 2)))
    ax.set_xlabel("longitude (degrees, MRB 1948)")
    ax.set_ylabel("latitude (degrees, MRB 1948)")
    ax.set_title("Revaruvo: county area, common points, fylkren's quality classes",
                 fontsize=10)
    ax.autoscale_view()

    handles, _ = ax.get_legend_handles_labels()
    class_handles = [Patch(facecolor=colours[c], label="class %d%s" % (c, NOTES.get(c, "")))
                     for c in FOUR_POINT + ALL_POINTS if c in seen]
    first = ax.legend(handles=handles, loc="upper left", fontsize=7, framealpha=0.9)
    ax.add_artist(first)
    ax.legend(handles=class_handles, loc="upper left", bbox_to_anchor=(1.02, 1.0), fontsize=7,
              title="fylkren quality class", title_fontsize=7, frameon=False)
    fig.tight_layout()
    fig.savefig(target, metadata={"Software": None})
    plt.close(fig)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("layers", help="GeoPackage written by fylktrans export-layers")
    parser.add_argument("png", help="the picture to write")
    args = parser.parse_args()
    draw(args.layers, args.png)


if __name__ == "__main__":
    main()

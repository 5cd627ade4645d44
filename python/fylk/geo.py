"""GeoDataFrames through the county formula.

``transform_geodataframe(frame, to)`` returns a new GeoDataFrame with every
geometry of ``frame`` converted by one deliverable and the target's
coordinate reference system set::

    >>> import geopandas, fylk
    >>> from shapely.geometry import Point
    >>> parcels = geopandas.GeoDataFrame(       # or geopandas.read_file("parcels.gpkg")
    ...     {"parcel": ["A", "B"]}, crs="EPSG:27391",
    ...     geometry=[Point(-17879.711, 50157.292), Point(0.0, 900000.0)])
    >>> out = fylk.transform_geodataframe(parcels, "EPSG:25832")
    Traceback (most recent call last):
    ...
    fylk.FylkError: row 1 (position 1), vertex 0 of column 'geometry': error 19: source coordinates outside the range of their system, or the point lies outside the county area
    >>> out = fylk.transform_geodataframe(parcels, 22, basis="renovated", errors="drop")
    >>> out.crs.to_epsg(), out.parcel.tolist()
    (25832, ['A'])
    >>> [round(c, 3) for c in out.geometry.iloc[0].coords[0]]   # easting, northing
    [310112.56, 6483496.719]

Systems (``to``, ``from_``): a Tavi code (int), a system type with its zone
or axis as a pair ``(type, zone)``, or a coordinate reference system
("EPSG:n", a pyproj CRS or anything pyproj reads) that is one of ours
(``fylk.EPSG``).  The source is ``from_`` when given, else the CRS of each
geometry column; a CRS that is none of our systems is refused with its name.
A target given as a CRS is set as given, otherwise the EPSG code written for
the system is; a target must name its zone (a zone the library chooses per
point gives no single CRS); the local plane system has no CRS, so a frame
converted to it has none.

Geometries: points, lines, rings, polygons (holes kept), their multi- forms
and collections; x, y are easting and northing (or longitude and latitude,
east first, as GeoPandas keeps them) and Z is the height, carried as the
library carries it.  A geometry without Z stays without Z, except that
EUREF89 geocentric coordinates (X, Y, Z) need three: such a source must have
Z, and such a target gives Z.  Missing and empty geometries stay as they are.
Every geometry column of the frame is converted, the other columns and the
index are kept.

Failures: a row whose geometry has a vertex that the library does not
convert (a code 1..199, or 270, 271, 273: coordinates computed without the
height model), or a vertex whose coordinates are not finite numbers (NaN,
infinity), never comes back with coordinates that were not converted.
``errors="raise"`` (default) raises ``FylkError`` naming the row (its index
label and position), the vertex and the code in words (``ValueError`` naming
the row and the vertex for coordinates that are not finite); ``"drop"``
leaves such rows out; ``"null"`` keeps them with a missing geometry (None)
and their attributes.  The result is a GeoDataFrame with the frame's columns
and the target's CRS also when no row is left (or the frame had none).

GeoPandas (Debian python3-geopandas) is imported when the function is
called, so the rest of the module works without it.
"""

import math
import numbers

from ._library import Library
from ._results import FylkError
from ._systems import LOCAL_PLANE, SYSTEM_TYPES, TAVI_TYPES
from .epsg import EPSG, epsg_of_type

__all__ = ["transform_geodataframe"]


def _system(system, what):
    """(type, zone) of a Tavi code, a (type, zone) pair or a CRS of ours, and
    the CRS itself when it is one (None otherwise)."""
    if isinstance(system, bool):
        raise TypeError("%s: expected a Tavi code, a (type, zone) pair or a CRS, not %r"
                        % (what, system))
    if isinstance(system, numbers.Integral):
        if int(system) not in TAVI_TYPES:
            raise ValueError("%s: unknown Tavi code %r" % (what, system))
        return TAVI_TYPES[int(system)], None
    if isinstance(system, tuple):
        if len(system) != 2 or not all(isinstance(v, numbers.Integral) for v in system):
            raise ValueError("%s: a system type is a pair (type, zone), not %r" % (what, system))
        if int(system[0]) not in SYSTEM_TYPES:
            raise ValueError("%s: unknown system type %r" % (what, system[0]))
        return (int(system[0]), int(system[1])), None
    return _system_of_crs(system, what)


def _system_of_crs(crs, what):
    """(type, zone) of a CRS that is one of ours (fylk.EPSG), and the CRS."""
    import pyproj
    try:
        crs = pyproj.CRS.from_user_input(crs)
    except pyproj.exceptions.CRSError as exc:
        raise ValueError("%s: not a coordinate reference system: %s" % (what, exc)) from None
    code = crs.to_epsg()
    if code not in EPSG:
        raise ValueError("%s: the coordinate reference system %s%s is none of the county's "
                         "systems" % (what, crs.name,
                                      "" if code is None else " (EPSG:%d)" % code))
    return (EPSG[code].type, EPSG[code].zone), crs


def _crs_of_system(system):
    """The CRS written for a system (None for the local plane system, and for
    a system type without a zone)."""
    import pyproj
    code = epsg_of_type(*system)
    return None if code is None else pyproj.CRS.from_epsg(code)


def _kind(system):
    return SYSTEM_TYPES[system[0]][1]


class _VertexFailed(Exception):
    """A vertex that does not convert: the library's failed result, or None
    for coordinates that are not finite numbers (never handed to it)."""

    def __init__(self, vertex, result):
        super().__init__(vertex)
        self.vertex = vertex
        self.result = result


def _coordinates(geom, out):
    """Appends the coordinate tuples of geom in the order _rebuild takes them."""
    if geom.is_empty:
        return
    kind = geom.geom_type
    if kind in ("Point", "LineString", "LinearRing"):
        out.extend(geom.coords)
    elif kind == "Polygon":
        out.extend(geom.exterior.coords)
        for ring in geom.interiors:
            out.extend(ring.coords)
    else:  # the multi- forms and collections
        for part in geom.geoms:
            _coordinates(part, out)


def _rebuild(geom, converted):
    """geom of the same type and structure with the coordinates taken in
    order from the iterator converted."""
    from shapely.geometry import Polygon
    if geom.is_empty:
        return geom
    kind = geom.geom_type
    if kind == "Point":
        return type(geom)(next(converted))
    if kind in ("LineString", "LinearRing"):
        return type(geom)([next(converted) for _ in geom.coords])
    if kind == "Polygon":
        shell = [next(converted) for _ in geom.exterior.coords]
        holes = [[next(converted) for _ in ring.coords] for ring in geom.interiors]
        return Polygon(shell, holes)
    return type(geom)([_rebuild(part, converted) for part in geom.geoms])


class _Converter:
    """Converts geometries from one system to another, vertex by vertex."""

    def __init__(self, library, source, target):
        self.library = library
        self.source, self.target = source, target
        self.src_geocentric = _kind(source) == "geocentric"
        self.dst_geocentric = _kind(target) == "geocentric"

    def geometry(self, geom):
        if geom is None or geom.is_empty:
            return geom
        coords = []
        _coordinates(geom, coords)
        if self.src_geocentric and any(len(c) < 3 for c in coords):
            raise ValueError("EUREF89 geocentric coordinates need X, Y and Z; a geometry "
                             "has no Z")
        for vertex, c in enumerate(coords):
            if not all(math.isfinite(v) for v in c):
                raise _VertexFailed(vertex, None)
        points = [self._in(c) for c in coords]
        results = self.library.transform_types(self.source, self.target, points,
                                               errors="keep")
        out = []
        for vertex, (c, r) in enumerate(zip(coords, results)):
            if r.code > 0:
                raise _VertexFailed(vertex, r)
            out.append(self._out(r, len(c) == 3 or self.dst_geocentric))
        return _rebuild(geom, iter(out))

    def _in(self, c):
        z = c[2] if len(c) == 3 else 0.0
        if self.src_geocentric:
            return (c[0], c[1], z)
        return (c[1], c[0], z)  # northing (latitude) first

    def _out(self, r, with_z):
        x, y = (r.n, r.e) if self.dst_geocentric else (r.e, r.n)
        return (x, y, r.h) if with_z else (x, y)


def _failure(exc_type, result, label, position, vertex, column):
    exc = exc_type(result.code, index=position, result=result)
    exc.row = label
    exc.vertex = vertex
    exc.args = ("row %r (position %d), vertex %d of column %r: error %d: %s"
                % (label, position, vertex, column, result.code, exc.meaning),)
    return exc


def transform_geodataframe(frame, to, *, from_=None, basis="old", errors="raise",
                           library=None):
    """A new GeoDataFrame with every geometry of ``frame`` converted to
    ``to`` and its CRS set (see the module's description).

    ``from_`` overrides the frame's CRS as the source; ``basis`` names the
    deliverable ("old" or "renovated") unless ``library`` gives a loaded
    ``fylk.Library``; ``errors`` is "raise", "drop" or "null"."""
    import geopandas
    import pandas

    if errors not in ("raise", "drop", "null"):
        raise ValueError("errors must be 'raise', 'drop' or 'null', not %r" % (errors,))
    if not isinstance(frame, geopandas.GeoDataFrame):
        raise TypeError("expected a GeoDataFrame, not %s" % type(frame).__name__)
    target, target_crs = _system(to, "target")
    if target_crs is None:
        target_crs = _crs_of_system(target)
    if target[0] == LOCAL_PLANE:
        if target[1] not in (1, 2):
            raise ValueError("target: the local plane system takes form 1 or 2, not %d"
                             % target[1])
    elif target_crs is None:
        raise ValueError("target: system type %d needs its zone or axis (a zone chosen per "
                         "point gives no single coordinate reference system)" % target[0])
    if not frame.columns.is_unique:
        raise ValueError("the frame has columns of the same name")
    source_given = None if from_ is None else _system(from_, "from_")[0]
    columns = [c for c in frame.columns
               if isinstance(frame[c].dtype, geopandas.array.GeometryDtype)]
    sources = {}
    for column in columns:
        crs = frame[column].crs
        if source_given is not None:
            sources[column] = source_given
        elif crs is None:
            raise ValueError("the geometry column %r has no coordinate reference system; "
                             "name the source with from_" % column)
        else:
            sources[column] = _system_of_crs(crs, "geometry column %r" % column)[0]
    if library is None:
        library = Library(basis)

    converters = {column: _Converter(library, sources[column], target) for column in columns}
    converted = {column: [] for column in columns}
    kept = []
    for position in range(len(frame)):
        row = {}
        try:
            for column in columns:
                row[column] = converters[column].geometry(frame[column].iat[position])
        except _VertexFailed as failed:
            if errors == "raise" and failed.result is None:
                raise ValueError("row %r (position %d), vertex %d of column %r: coordinates "
                                 "must be finite" % (frame.index[position], position,
                                                     failed.vertex, column)) from None
            if errors == "raise":
                raise _failure(FylkError, failed.result, frame.index[position], position,
                               failed.vertex, column) from None
            row = {c: None for c in columns}
            kept.append(errors == "null")
        else:
            kept.append(True)
        for column in columns:
            converted[column].append(row[column])

    data = {c: geopandas.GeoSeries(converted[c], index=frame.index, crs=target_crs)
            if c in converted else frame[c].copy() for c in frame.columns}
    out = geopandas.GeoDataFrame(pandas.DataFrame(data, index=frame.index),
                                 geometry=frame.geometry.name, crs=target_crs)
    if errors == "drop":
        # By position: a list of no flags (an empty frame) would select no
        # columns, and labels may repeat.
        out = out.iloc[[position for position, keep in enumerate(kept) if keep]]
    return out

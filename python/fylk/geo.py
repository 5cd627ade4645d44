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

Speed: the vertices of each geometry column are gathered into arrays,
converted in one call of the batch engine (``fylk.arrays``) on ``workers``
threads (default one per core) and put back; the result is bit for bit that
of converting the rows one by one with the per-point form.

GeoPandas (Debian python3-geopandas) is imported when the function is
called, so the rest of the module works without it.
"""

import math
import numbers

from ._library import Library
from ._results import FylkError, Result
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


# WKB as GEOS writes it (little-endian): the type word with 0x80000000 for Z.
_WKB_Z, _WKB_OTHER_FLAGS = 0x80000000, 0x60000000
_WKB_POINT, _WKB_LINE, _WKB_POLYGON = 1, 2, 3
_WKB_MULTI = (4, 5, 6)
_POINT, _POINT_Z = b"\x01\x01\x00\x00\x00", b"\x01\x01\x00\x00\x80"


def _wkb_runs(blob, offset, runs):
    """Appends (offset, count, z) for every run of coordinates of the WKB
    geometry at offset in blob, in the order of its vertices (that of
    _coordinates); returns the offset after it.  KeyError for what it does
    not walk (another byte order, M, a type outside the simple ones)."""
    if blob[offset] != 1:
        raise KeyError("byte order")
    kind = int.from_bytes(blob[offset + 1:offset + 5], "little")
    if kind & _WKB_OTHER_FLAGS:
        raise KeyError("flags")
    z = bool(kind & _WKB_Z)
    kind &= 0xFFFF
    offset += 5
    size = 24 if z else 16
    if kind == _WKB_POINT:
        runs.append((offset, 1, z))
        return offset + size
    if kind == _WKB_LINE:
        count = int.from_bytes(blob[offset:offset + 4], "little")
        runs.append((offset + 4, count, z))
        return offset + 4 + count * size
    if kind == _WKB_POLYGON:
        rings = int.from_bytes(blob[offset:offset + 4], "little")
        offset += 4
        for _ in range(rings):
            count = int.from_bytes(blob[offset:offset + 4], "little")
            runs.append((offset + 4, count, z))
            offset += 4 + count * size
        return offset
    if kind in _WKB_MULTI:
        parts = int.from_bytes(blob[offset:offset + 4], "little")
        offset += 4
        for _ in range(parts):
            offset = _wkb_runs(blob, offset, runs)
        return offset
    raise KeyError("type")


class _Column:
    """The geometries of one column: their vertices gathered into arrays in
    the library's order (northing or latitude first), converted in one call
    of the batch engine, and put back.

    Geometries of the simple types (points, lines, polygons and their multi-
    forms) with finite coordinates go as WKB (GEOS's writer and reader,
    which keep every double): their coordinates are read from it and the
    converted ones written in their place, the structure and Z kept.  The
    others (rings, collections, coordinates that are not finite, a 2D
    geometry that the geocentric target gives Z) go through their coordinate
    tuples and are rebuilt from them, as they always were."""

    def __init__(self, geometries, source, target):
        import numpy as np
        from shapely.geometry import LineString, MultiLineString, MultiPoint, MultiPolygon, \
            Point, Polygon
        from shapely.geos import WKBWriter, lgeos

        self.source, self.target = source, target
        self.src_geocentric = _kind(source) == "geocentric"
        self.dst_geocentric = _kind(target) == "geocentric"
        self.geometries = geometries
        simple = (Point, LineString, Polygon, MultiPoint, MultiLineString, MultiPolygon)
        writer = WKBWriter(lgeos, output_dimension=3)
        blobs, blob_rows, runs, run_blobs, tuple_rows = [], [], [], [], []
        for position, geom in enumerate(geometries):
            if geom is None:
                continue
            if type(geom) not in simple:
                if not geom.is_empty:
                    tuple_rows.append(position)
                continue
            # Every vertex's tuple has the geometry's dimensions (_ndim, which
            # its parts take); GEOS writes a part whose Z is not a number
            # without it, so a WKB run of other dimensions leaves the form.
            z3 = geom._ndim == 3
            blob = writer.write(geom)
            if blob[:5] == (_POINT_Z if z3 else _POINT) and not (self.dst_geocentric and not z3):
                runs.append((5, 1, z3))  # a point, the most common: no walk
                run_blobs.append(len(blobs))
                blob_rows.append(position)
                blobs.append(blob)
                continue
            first = len(runs)
            try:
                _wkb_runs(blob, 0, runs)
                if (self.dst_geocentric and not z3) or any(r[2] != z3 for r in runs[first:]):
                    raise KeyError("dimensions")
            except (KeyError, IndexError):
                del runs[first:]
                tuple_rows.append(position)
                continue
            run_blobs.extend([len(blobs)] * (len(runs) - first))
            blob_rows.append(position)
            blobs.append(blob)
        self.buffer = np.frombuffer(b"".join(blobs), dtype=np.uint8).copy()
        sizes = np.array([len(b) for b in blobs], dtype=np.int64)
        self.blob_ends = np.cumsum(sizes)
        run_blobs = np.array(run_blobs, dtype=np.int64)
        blob_rows = np.array(blob_rows, dtype=np.int64)
        # Every vertex of the WKB rows: the offset of its x, and its Z.
        counts = np.array([n for _, n, _ in runs], dtype=np.int64)
        run_z = np.array([z for _, _, z in runs], dtype=bool)
        starts = np.array([o for o, _, _ in runs], dtype=np.int64) + \
            (self.blob_ends - sizes)[run_blobs]
        run_of_vertex = np.repeat(np.arange(len(runs)), counts)
        vertex_of_run = np.concatenate(([0], np.cumsum(counts)))
        within = np.arange(vertex_of_run[-1]) - vertex_of_run[:-1][run_of_vertex]
        offsets = starts[run_of_vertex] + within * np.where(run_z, 24, 16)[run_of_vertex]
        has_z = run_z[run_of_vertex]
        x, y = self._doubles(offsets), self._doubles(offsets + 8)
        zs = np.zeros(len(offsets))
        zs[has_z] = self._doubles(offsets[has_z] + 16)
        # A WKB row with a coordinate that is not finite takes its tuples.
        finite = np.isfinite(x) & np.isfinite(y) & np.isfinite(zs)
        keep_blob = np.ones(len(blobs), dtype=bool)
        keep_blob[run_blobs[run_of_vertex[~finite]]] = False
        tuple_rows = sorted(tuple_rows + blob_rows[~keep_blob].tolist())
        keep = keep_blob[run_blobs][run_of_vertex] if len(runs) else np.zeros(0, dtype=bool)
        self.wkb_vertices = np.flatnonzero(keep)
        self.wkb_count = len(self.wkb_vertices)
        self.offsets, self.has_z = offsets, has_z
        # Per row: its blob (-1: none) and its vertices' place among all.
        blob_first = np.searchsorted(run_blobs, np.arange(len(blobs)))
        blob_last = np.searchsorted(run_blobs, np.arange(len(blobs)), side="right")
        self.blob_of_row = np.full(len(geometries), -1, dtype=np.int64)
        self.blob_of_row[blob_rows[keep_blob]] = np.flatnonzero(keep_blob)
        self.blob_vertices = (vertex_of_run[blob_first], vertex_of_run[blob_last])
        self.gathered_of_vertex = np.full(len(offsets), -1, dtype=np.int64)
        self.gathered_of_vertex[self.wkb_vertices] = np.arange(self.wkb_count)
        # The other rows' coordinate tuples, gathered after the WKB vertices.
        self.tuple_rows = {}
        tuples, tuple_row_of = [], []
        for position in tuple_rows:
            coords = []
            _coordinates(geometries[position], coords)
            self.tuple_rows[position] = (coords, self.wkb_count + len(tuples))
            tuples.extend(coords)
            tuple_row_of.extend([position] * len(coords))
        row_of_run = blob_rows[run_blobs] if len(runs) else np.zeros(0, dtype=np.int64)
        self.row_of_gathered = np.concatenate((row_of_run[run_of_vertex][keep],
                                               np.array(tuple_row_of, dtype=np.int64)))
        self.gathered_z = np.concatenate((has_z[keep],
                                          np.array([len(c) == 3 for c in tuples], dtype=bool)))
        self.x = np.concatenate((x[keep], [c[0] for c in tuples]))
        self.y = np.concatenate((y[keep], [c[1] for c in tuples]))
        self.z = np.concatenate((zs[keep], [c[2] if len(c) == 3 else 0.0 for c in tuples]))
        self.finite = np.isfinite(self.x) & np.isfinite(self.y) & np.isfinite(self.z)

    def _doubles(self, offsets):
        import numpy as np
        if len(offsets) == 0:
            return np.zeros(0)
        return self.buffer[offsets[:, None] + np.arange(8)].view("<f8").reshape(-1)

    def _put(self, offsets, values):
        import numpy as np
        if len(offsets):
            values = np.ascontiguousarray(values, dtype="<f8").view(np.uint8).reshape(-1, 8)
            self.buffer[offsets[:, None] + np.arange(8)] = values

    def convert(self, library, workers):
        """Converts every finite vertex in one call of the batch engine."""
        import numpy as np
        count = len(self.x)
        self.n_out, self.e_out, self.h_out = (np.full(count, np.nan) for _ in range(3))
        self.code = np.zeros(count, dtype=np.int16)
        self.zone = np.zeros(count, dtype=np.int16)
        take = np.flatnonzero(self.finite)
        if len(take) == 0:
            return
        if self.src_geocentric:
            n, e = self.x[take], self.y[take]
        else:  # northing (latitude) first
            n, e = self.y[take], self.x[take]
        out = library.transform_types(self.source, self.target, (n, e, self.z[take]),
                                      errors="keep", workers=workers)
        self.n_out[take], self.e_out[take], self.h_out[take] = out.n, out.e, out.h
        self.code[take], self.zone[take] = out.code, out.zone

    def problem_rows(self):
        """The rows that may fail, in order (problem() says how)."""
        import numpy as np
        bad = ~self.finite | (self.code > 0)
        if self.src_geocentric:
            bad |= ~self.gathered_z
        return np.unique(self.row_of_gathered[bad]).tolist()

    def problem(self, position):
        """What the row's geometry fails with, as the row-by-row conversion
        finds it: ValueError for a geocentric source without Z,
        _VertexFailed for a vertex that is not finite (before any library
        failure) or the first that the library fails; None when it converts."""
        blob = int(self.blob_of_row[position])
        if blob >= 0:
            begin, end = self.blob_vertices[0][blob], self.blob_vertices[1][blob]
            gathered = self.gathered_of_vertex[begin:end].tolist()
        elif position in self.tuple_rows:
            coords, first = self.tuple_rows[position]
            gathered = list(range(first, first + len(coords)))
        else:
            return None
        if self.src_geocentric and not self.gathered_z[gathered].all():
            return ValueError("EUREF89 geocentric coordinates need X, Y and Z; a geometry "
                              "has no Z")
        for vertex, k in enumerate(gathered):
            if not self.finite[k]:
                return _VertexFailed(vertex, None)
        for vertex, k in enumerate(gathered):
            if self.code[k] > 0:
                return _VertexFailed(vertex, self._result(k))
        return None

    def _result(self, k):
        """The library's result of vertex k, as the per-point form gives it."""
        code, zone = int(self.code[k]), int(self.zone[k])
        if 0 < code < 200:
            return Result(None, None, None, code, zone)
        return Result(float(self.n_out[k]), float(self.e_out[k]), float(self.h_out[k]), code,
                      zone)

    def _xy(self, k):
        if self.dst_geocentric:
            return self.n_out[k], self.e_out[k]
        return self.e_out[k], self.n_out[k]

    def results(self, failed_rows):
        """The converted geometries: None for the failed rows, the same
        object for missing and empty ones."""
        import numpy as np
        from shapely.geos import WKBReader, lgeos

        read = WKBReader(lgeos).read
        # The WKB vertices' new coordinates, written where they were read.
        k = np.arange(self.wkb_count)
        x, y = self._xy(k)
        offsets = self.offsets[self.wkb_vertices]
        self._put(offsets, x)
        self._put(offsets + 8, y)
        with_z = self.has_z[self.wkb_vertices]
        self._put(offsets[with_z] + 16, self.h_out[k[with_z]])
        data = self.buffer.tobytes()
        ends = self.blob_ends.tolist()
        begins, last = self.blob_vertices[0].tolist(), self.blob_vertices[1].tolist()
        out = []
        for position, (geom, blob) in enumerate(zip(self.geometries, self.blob_of_row.tolist())):
            if position in failed_rows:
                out.append(None)
            elif blob >= 0:
                if begins[blob] == last[blob]:  # no vertex: empty, as it was
                    out.append(geom)
                else:
                    out.append(read(data[ends[blob - 1] if blob else 0:ends[blob]]))
            elif position in self.tuple_rows:
                coords, first = self.tuple_rows[position]
                converted = []
                for j, c in enumerate(coords):
                    xo, yo = self._xy(first + j)
                    if len(c) == 3 or self.dst_geocentric:
                        converted.append((float(xo), float(yo), float(self.h_out[first + j])))
                    else:
                        converted.append((float(xo), float(yo)))
                out.append(_rebuild(geom, iter(converted)))
            else:
                out.append(geom)
        return out


def _failure(exc_type, result, label, position, vertex, column):
    exc = exc_type(result.code, index=position, result=result)
    exc.row = label
    exc.vertex = vertex
    exc.args = ("row %r (position %d), vertex %d of column %r: error %d: %s"
                % (label, position, vertex, column, result.code, exc.meaning),)
    return exc


def _geometry_array(geometries, crs):
    """A GeoPandas geometry array of shapely geometries (None for missing),
    filled one by one: numpy would take a list of points for sequences of
    numbers (shapely's points offer the array interface)."""
    import geopandas
    import numpy as np
    data = np.empty(len(geometries), dtype=object)
    for k, geom in enumerate(geometries):
        data[k] = geom
    return geopandas.array.GeometryArray(data, crs=crs)


def transform_geodataframe(frame, to, *, from_=None, basis="old", errors="raise",
                           library=None, workers=None):
    """A new GeoDataFrame with every geometry of ``frame`` converted to
    ``to`` and its CRS set (see the module's description).

    ``from_`` overrides the frame's CRS as the source; ``basis`` names the
    deliverable ("old" or "renovated") unless ``library`` gives a loaded
    ``fylk.Library``; ``errors`` is "raise", "drop" or "null"; ``workers``
    the batch engine's threads (default: one per core)."""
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

    gathered = {column: _Column(frame[column].to_numpy(), sources[column], target)
                for column in columns}
    for column in columns:
        gathered[column].convert(library, workers)
    # The rows that fail, found as a row-by-row conversion finds them: in
    # order of rows, then of columns, the first failure of a row deciding it.
    failed = set()
    for position in sorted(set().union(*(gathered[c].problem_rows() for c in columns))):
        for column in columns:
            problem = gathered[column].problem(position)
            if problem is None:
                continue
            if isinstance(problem, ValueError):
                raise problem
            if errors == "raise" and problem.result is None:
                raise ValueError("row %r (position %d), vertex %d of column %r: coordinates "
                                 "must be finite" % (frame.index[position], position,
                                                     problem.vertex, column)) from None
            if errors == "raise":
                raise _failure(FylkError, problem.result, frame.index[position], position,
                               problem.vertex, column) from None
            failed.add(position)
            break
    kept = [errors == "null" or position not in failed for position in range(len(frame))]
    converted = {column: gathered[column].results(failed) for column in columns}

    data = {c: geopandas.GeoSeries(_geometry_array(converted[c], target_crs),
                                   index=frame.index, crs=target_crs)
            if c in converted else frame[c].copy() for c in frame.columns}
    out = geopandas.GeoDataFrame(pandas.DataFrame(data, index=frame.index),
                                 geometry=frame.geometry.name, crs=target_crs)
    if errors == "drop":
        # By position: a list of no flags (an empty frame) would select no
        # columns, and labels may repeat.
        out = out.iloc[[position for position, keep in enumerate(kept) if keep]]
    return out

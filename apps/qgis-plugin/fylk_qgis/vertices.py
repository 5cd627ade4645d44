"""Every vertex of many geometries through one call of the module fylk's
array path (the batch engine, on every core).

Method: each geometry is taken as ISO WKB (QgsGeometry.asWkb), walked once in
Python to find its runs of coordinates (a point, a line, a ring: their byte
offset, vertex count and stride; a geometry is visited part by part, not
vertex by vertex), and all the runs of all geometries are gathered with numpy
into three columns x, y, z.  The columns go through the deliverable in one
call; the results are written back into the same bytes, so every other byte
of the WKB (types, counts, M values) stays as it was, and each geometry is
rebuilt from its slice (QgsGeometry.fromWkb).

Each vertex is converted as fylktrans vector converts it: x, y are easting and
northing (longitude and latitude, east first, as QGIS keeps them; X and Y
for EUREF89 geocentric), Z is the height (0 for a geometry without Z, which
stays without Z, except that an EUREF89 geocentric target gives every
geometry Z); geographic coordinates go to the library in seconds of arc,
with the Oslo meridian taken off for MRB 1948 longitudes from Greenwich;
TaviTrans when both systems have a Tavi code, GeoTrans otherwise.  A vertex
whose coordinate or height is not a finite number fails with code 60
without a call to the library; a failed vertex is one with a code above 0
(1..199, and the height-model codes 270, 271, 273 whose coordinates are
computed without the model).  An empty point (NaN, NaN in WKB) has no vertex.

Accuracy: the deliverable's own results, bit for bit those of fylktrans
vector (the batch engine gives the per-point form's results, and the
conversions of units and of the Oslo meridian are the same operations in
the same order); tests/qgis compares every vertex.
"""

import struct

from .systems import OSLO_MERIDIAN_SECONDS, SECONDS_PER_DEGREE

NOT_FINITE = 60
# A code of ours beyond the library's, as fylktrans vector gives it.
UNKNOWN_GEOMETRY = 1000

_U32 = struct.Struct("<I").unpack_from
_XY = struct.Struct("<dd").unpack_from
# Base types (ISO WKB type modulo 1000) by how their coordinates are laid out.
_POINT = 1
_RUNS = (2, 8)              # LineString, CircularString: a count, then vertices
_RINGS = (3, 17)            # Polygon, Triangle: a count of rings, each a run
_PARTS = (4, 5, 6, 7, 9, 10, 11, 12, 15, 16)   # each part a WKB geometry of its own
# Points by their WKB type: the stride of a vertex and whether it has Z.
_POINT_STRIDES = {1: (16, False), 1001: (24, True), 2001: (24, False), 3001: (32, True)}


class UnknownGeometry(Exception):
    pass


def failure_words(fylk, code):
    if code == UNKNOWN_GEOMETRY:
        return "a geometry type the converter does not know"
    return fylk.code_meaning(code)


class Road:
    """The conversion of coordinate columns from one System to another by a
    loaded fylk.Library, through its array path on ``workers`` threads."""

    def __init__(self, library, source, target, workers=None):
        self.library, self.source, self.target, self.workers = library, source, target, workers

    def convert(self, x, y, z):
        """Converted x, y, z and the code of every vertex (numpy arrays)."""
        import numpy as np
        s, t = self.source, self.target
        bad = ~(np.isfinite(x) & np.isfinite(y) & np.isfinite(z))
        if s.kind == "geocentric":
            n, e = x, y
        else:
            n, e = y, x
            if s.kind == "geographic":
                n = n * SECONDS_PER_DEGREE
                e = e * SECONDS_PER_DEGREE
                if s.greenwich:
                    e = e - OSLO_MERIDIAN_SECONDS
        h = z
        bad |= ~(np.isfinite(n) & np.isfinite(e))
        if bad.any():  # never handed to the library
            n, e, h = (np.where(bad, 0.0, c) for c in (n, e, h))
        n, e, h = (np.ascontiguousarray(c, dtype=np.float64) for c in (n, e, h))
        if n.shape[0] == 0:
            empty = np.empty(0)
            return empty, empty, empty, np.empty(0, dtype=np.int32)
        if s.tavi is not None and t.tavi is not None:
            out = self.library.transform(s.tavi, t.tavi, (n, e, h), angles="sec",
                                         errors="keep", workers=self.workers)
        else:
            out = self.library.transform_types((s.type, s.zone), (t.type, t.zone), (n, e, h),
                                               angles="sec", errors="keep",
                                               workers=self.workers)
        code = out.code.astype(np.int32)
        code[bad] = NOT_FINITE
        n_out, e_out = out.n, out.e
        if t.kind == "geocentric":
            return n_out, e_out, out.h, code
        if t.kind == "geographic":
            if t.greenwich:
                e_out = e_out + OSLO_MERIDIAN_SECONDS
            n_out = n_out / SECONDS_PER_DEGREE
            e_out = e_out / SECONDS_PER_DEGREE
        return e_out, n_out, out.h, code


class GeometryBatch:
    """The WKB of many geometries and their runs of coordinates."""

    def __init__(self):
        self._parts = []        # WKB of each geometry
        self._size = 0
        self.offsets = []       # byte offset of each geometry in the joined WKB
        self.unknown = []       # geometries of a type the walk does not know
        self.vertices = []      # the number of vertices of each geometry (0: empty)
        self._start, self._count, self._stride, self._z, self._geom = [], [], [], [], []

    def __len__(self):
        return len(self._parts)

    def add_many(self, wkbs):
        """Adds many geometries' WKB; returns the index of the first.  A
        list of points of one type (the common case of a point layer) is
        walked at once with numpy."""
        import numpy as np
        first = len(self._parts)
        if not wkbs:
            return first
        kind = _U32(wkbs[0], 1)[0] if len(wkbs[0]) >= 5 else None
        size = len(wkbs[0])
        if kind in _POINT_STRIDES and size == 5 + _POINT_STRIDES[kind][0] and \
                all(len(w) == size for w in wkbs):
            joined = b"".join(wkbs)
            rows = np.frombuffer(joined, dtype=np.uint8).reshape(len(wkbs), size)
            kinds = rows[:, 1:5].copy().view("<u4").reshape(-1)
            if (rows[:, 0] == 1).all() and (kinds == kind).all():
                xy = rows[:, 5:21].copy().view("<f8").reshape(-1, 2)
                empty = np.isnan(xy[:, 0]) & np.isnan(xy[:, 1])
                base = self._size
                offsets = base + size * np.arange(len(wkbs), dtype=np.int64)
                stride, has_z = _POINT_STRIDES[kind]
                present = np.flatnonzero(~empty)
                self._parts.extend(wkbs)
                self.offsets.extend(offsets.tolist())
                self._size += len(joined)
                self.vertices.extend((~empty).astype(np.int64).tolist())
                self._start.extend((offsets[present] + 5).tolist())
                self._count.extend([1] * present.size)
                self._stride.extend([stride] * present.size)
                self._z.extend([has_z] * present.size)
                self._geom.extend((first + present).tolist())
                return first
        for wkb in wkbs:
            self.add(wkb)
        return first

    def add(self, wkb):
        """Adds one geometry's ISO WKB (little-endian, as QGIS writes it);
        returns its index."""
        index = len(self._parts)
        base = self._size
        self._parts.append(wkb)
        self.offsets.append(base)
        self._size += len(wkb)
        self.vertices.append(0)
        try:
            if wkb[0] == 1 and _U32(wkb, 1)[0] in _POINT_STRIDES:  # the common case, at once
                stride, has_z = _POINT_STRIDES[_U32(wkb, 1)[0]]
                x, y = _XY(wkb, 5)
                if not (x != x and y != y):
                    self._run(base + 5, 1, stride, has_z, index)
                return index
            self._walk(wkb, 0, base, index)
        except (UnknownGeometry, struct.error):
            self.unknown.append(index)
        return index

    def _run(self, pos, count, stride, has_z, index):
        self._start.append(pos)
        self._count.append(count)
        self._stride.append(stride)
        self._z.append(has_z)
        self._geom.append(index)
        self.vertices[index] += count

    def _walk(self, wkb, pos, base, index):
        if wkb[pos] != 1:
            raise UnknownGeometry("big-endian WKB")
        kind = _U32(wkb, pos + 1)[0]
        pos += 5
        flat, dims = kind % 1000, kind // 1000
        if dims > 3:
            raise UnknownGeometry(kind)
        has_z, has_m = dims in (1, 3), dims in (2, 3)
        stride = 16 + 8 * (has_z + has_m)
        if flat == _POINT:
            x, y = _XY(wkb, pos)
            if not (x != x and y != y):  # NaN, NaN: the empty point
                self._run(base + pos, 1, stride, has_z, index)
            return pos + stride
        if flat in _RUNS:
            count = _U32(wkb, pos)[0]
            pos += 4
            if count:
                self._run(base + pos, count, stride, has_z, index)
            return pos + count * stride
        if flat in _RINGS:
            rings = _U32(wkb, pos)[0]
            pos += 4
            for _ in range(rings):
                count = _U32(wkb, pos)[0]
                pos += 4
                if count:
                    self._run(base + pos, count, stride, has_z, index)
                pos += count * stride
            return pos
        if flat in _PARTS:
            parts = _U32(wkb, pos)[0]
            pos += 4
            for _ in range(parts):
                pos = self._walk(wkb, pos, base, index)
            return pos
        raise UnknownGeometry(kind)

    def convert(self, road):
        """Converts every vertex; returns (wkb of each geometry converted,
        code of each geometry: 0, or the code of its first failed vertex)."""
        import numpy as np
        joined = b"".join(self._parts)
        codes = np.zeros(len(self._parts), dtype=np.int32)
        count = np.array(self._count, dtype=np.int64)
        total = int(count.sum())
        if total:
            start = np.array(self._start, dtype=np.int64)
            first_of_run = np.cumsum(count) - count
            within = np.arange(total, dtype=np.int64) - np.repeat(first_of_run, count)
            at = np.repeat(start, count) + within * np.repeat(np.array(self._stride), count)
            with_z = np.repeat(np.array(self._z, dtype=bool), count)
            raw = np.frombuffer(joined, dtype=np.uint8)
            lanes = np.arange(8, dtype=np.int64)

            def take(offsets):
                return raw[offsets[:, None] + lanes].view("<f8").reshape(-1)

            x, y = take(at), take(at + 8)
            z = np.zeros(total)
            z[with_z] = take(at[with_z] + 16)
            x, y, z, vertex_code = road.convert(x, y, z)
            out = bytearray(joined)
            written = np.frombuffer(out, dtype=np.uint8)

            def put(offsets, values):
                values = np.ascontiguousarray(values, dtype="<f8")
                written[offsets[:, None] + lanes] = values.view(np.uint8).reshape(-1, 8)

            put(at, x)
            put(at + 8, y)
            put(at[with_z] + 16, z[with_z])
            joined = bytes(out)
            failed = np.flatnonzero(vertex_code > 0)
            if failed.size:
                geometry = np.repeat(np.array(self._geom, dtype=np.int64), count)[failed]
                geoms, first = np.unique(geometry, return_index=True)
                codes[geoms] = vertex_code[failed[first]]
        codes[self.unknown] = UNKNOWN_GEOMETRY
        ends = self.offsets[1:] + [len(joined)]
        view = memoryview(joined)
        return [view[a:b].tobytes() for a, b in zip(self.offsets, ends)], codes.tolist()


def empty_wkb(wkb):
    """The WKB of an empty geometry of the same type and dimensions as the
    geometry ``wkb`` (a point of NaN coordinates, else no parts)."""
    kind = _U32(wkb, 1)[0]
    dims = kind // 1000
    if kind % 1000 == _POINT:
        width = 2 + (dims in (1, 3)) + (dims in (2, 3))
        return wkb[:5] + struct.pack("<%dd" % width, *([float("nan")] * width))
    return wkb[:5] + struct.pack("<I", 0)


def wkb_type(wkb):
    """The ISO WKB type code of a geometry's WKB."""
    return _U32(wkb, 1)[0]

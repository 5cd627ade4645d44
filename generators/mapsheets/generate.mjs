#!/usr/bin/env node
// Generates commonlandsformel/t844_tables.hpp, the sheet layout that T844
// tests a point against, from an open outline of Norway.
//
// Usage (from this folder, after `npm ci`):
//   node generate.mjs [--resolution 50m] [--nearly-empty 0.02] [--coastal-margin 32.8] \
//       > ../../commonlandsformel/t844_tables.hpp
//
// Outline: the country Norway (ISO 3166 numeric 578) of Natural Earth's
// Admin 0 countries at the chosen resolution (1:50m by default), as packaged
// in TopoJSON by the npm package world-atlas (pinned in package-lock.json).
// Only the land of Norway makes a quadrant a land quadrant.  The land of the
// neighbouring countries (Sweden 752, Finland 246, Russia 643; rings that
// cross the 180th meridian are unwrapped east of it) only tells sea from
// foreign land in rule 2.
//
// Sheet grid (the grid of T844): quarter-band k = 1..53 covers latitudes
// 58 deg + (k - 1) * 15' to 58 deg + k * 15'; band d = ceil(k / 2), row
// d + 10.  Rows 11..18 have columns of 45' from 4 deg 43' 10" east, rows
// 19..30 columns of 60' from 5 deg 13' 10", rows 31..37 columns of 72' from
// 13 deg 49' 10"; the column that begins at the origin is number 11.  Each
// column is split into a western and an eastern half; with the two halves of
// the band this gives the quadrants 1 north-east, 2 south-east, 3 south-west
// and 4 north-west.  Sheet number = column * 100 + row.
//
// Land of a quadrant: the outline clipped to the quadrant's rectangle in
// longitude and latitude.  Only the land share (clipped area over quadrant
// area) is used, and for so small a rectangle the ratio of areas in degrees
// squared equals the ratio on the ellipsoid to far better than the
// thresholds below.  A quadrant holds land when its share exceeds 1e-6 (far
// below the smallest island of the outline; it only keeps rounding noise of
// the clipping out).
//
// Rules of the tables:
// 1. Extent table: for each quarter-band k the westernmost and the
//    easternmost quadrant that holds land; W and E are written as
//    column * 10 + quadrant of those two quadrants.  (T844 keeps, in the
//    column W div 10, the quadrants numbered at most W mod 10, and in the
//    column E div 10 those numbered at least E mod 10: exactly the quadrants
//    from the westernmost to the easternmost land quadrant.)
// 2. Coastal-water sheets and non-existent sheets.  A quadrant between
//    those two that holds no land of Norway still exists as a sheet of its
//    own, printed for its coastal waters, when it is sea (it holds no land
//    of the neighbouring countries either: share at most 1e-6, as above) and
//    every point of it lies within the --coastal-margin (default 32.8 km) of
//    the land of Norway.  Every other quadrant between the two that holds no
//    land of Norway does not exist; they make the list of non-existent
//    sheets, in order of k and then from west to east.
//    Distance: from a point of the quadrant to the nearest edge of the
//    outline, in a plane with the scales of the GRS80 ellipsoid at the mean
//    latitude of the point and the edge's end (meridian radius for latitude,
//    normal radius times cos latitude for longitude): within 0.01 % of the
//    geodesic distance at these ranges.  The farthest point of a quadrant is
//    found by subdividing it until the bound (distance at the centre of a
//    cell plus half its diagonal) is within 10 m of the best found.
//    Why 32.8 km: a quadrant measures about 28 km north-south by 21 to
//    22 km east-west, so the farthest point of a sea quadrant lies at least
//    some 20 km from land; a margin some 10 km above that keeps the waters
//    held between islands and the mainland and leaves out the open sea.
//    The farthest distances of the eight sea quadrants inside the extent
//    are: Andfjorden between Andoya and Senja (1333/4) 26.9 km, Vestfjorden
//    between Lofoten and Steigen (2030/4) 27.5 km, north of Arnoya towards
//    Loppa (1635/1) 32.4 km; off the mouths of Porsangerfjorden and
//    Laksefjorden (2137/2) 33.2 km, north of Fugloya (1635/4) 33.4 km,
//    outer Vestfjorden (1930/1) 37.4 km, Skagerrak off the Oslofjord
//    (1812/1, 1912/4) 42.5 and 44.5 km.  The margin lies midway in the gap
//    between 32.4 and 33.2 km, so every margin in that gap gives the same
//    tables, and it gives the map series' 23 non-existent sheets.  Measured
//    by the distance of their centre or of half their area instead, the
//    same three quadrants are the three nearest to land.  Quadrants of
//    Swedish or Finnish land without Norwegian land do not exist, whatever
//    their distance to Norway.
// 3. Nearly empty quadrants: those whose land share is below the
//    --nearly-empty fraction (default 2 %).  Each is merged into one of its
//    edge neighbours (quadrants whose rectangle shares a stretch of border
//    with it, also across the change of column width between rows 18 and 19
//    and between rows 30 and 31), chosen among the neighbours that hold land
//    and are not nearly empty themselves: the one facing the most land of the
//    nearly empty quadrant, measured in the half of that quadrant towards the
//    neighbour (ties: the neighbour with more land, then the first in the
//    order north, east, south, west).  The renumbering list maps the nearly
//    empty quadrant to that neighbour, in order of k and from west to east.
//    A nearly empty quadrant without such a neighbour stays a sheet of its
//    own.
// 4. Split sheet: among the nearly empty quadrants whose western and eastern
//    neighbours in the same quarter-band are both eligible targets under
//    rule 3, and whose land is divided by a land-free meridian (measured in
//    strips of 10"), the one whose smaller part (west or east of the widest
//    land-free gap) holds the most land.  Its longitude limit is the middle
//    of that gap, in whole seconds of arc; east of the limit it is designated
//    as its eastern neighbour, at or west of it as its western neighbour.  It
//    is taken out of the renumbering list.
//
// The output is deterministic: the same package versions and arguments give
// the same file.

import {readFileSync} from 'node:fs';
import {createRequire} from 'node:module';
import {feature} from 'topojson-client';

const require = createRequire(import.meta.url);

// ---- Arguments --------------------------------------------------------------

function parseArguments(argv) {
  const options = {resolution: '50m', nearlyEmpty: 0.02, coastalMargin: 32.8};
  for (let i = 0; i < argv.length; ++i) {
    const value = argv[i + 1];
    if (argv[i] === '--resolution' && ['10m', '50m', '110m'].includes(value)) {
      options.resolution = value;
      ++i;
    } else if (argv[i] === '--nearly-empty' && Number(value) > 0 && Number(value) < 1) {
      options.nearlyEmpty = Number(value);
      ++i;
    } else if (argv[i] === '--coastal-margin' && Number(value) >= 0 && Number(value) < kSearchKm) {
      options.coastalMargin = Number(value);
      ++i;
    } else {
      process.stderr.write('usage: node generate.mjs [--resolution 10m|50m|110m] ' +
                           '[--nearly-empty FRACTION] [--coastal-margin KM]\n');
      process.exit(2);
    }
  }
  return options;
}

// Distances to the land of Norway are only sought this far (km); the
// coastal margin must be below it.
const kSearchKm = 100;

const options = parseArguments(process.argv.slice(2));
const commandLine = `node generators/mapsheets/generate.mjs --resolution ${options.resolution}` +
    ` --nearly-empty ${options.nearlyEmpty} --coastal-margin ${options.coastalMargin}`;

// ---- Outline ----------------------------------------------------------------

const atlasFile = require.resolve(`world-atlas/countries-${options.resolution}.json`);
const atlasVersion = JSON.parse(readFileSync(require.resolve('world-atlas/package.json'))).version;
const topology = JSON.parse(readFileSync(atlasFile));
const countries = feature(topology, topology.objects.countries).features;

// The rings of a country, each with its bounding box.  A ring that crosses
// the 180th meridian (a step of more than 180 deg of longitude) is unwrapped
// by taking its western longitudes east of 180 deg, so that it stays one
// simple ring for the clipping below.
function countryRings(id) {
  const country = countries.find((f) => f.id === id);
  if (!country) throw new Error(`country ${id} not found in the outline`);
  const polygons = country.geometry.type === 'Polygon' ? [country.geometry.coordinates]
                                                      : country.geometry.coordinates;
  const rings = [];
  for (const polygon of polygons) {
    polygon.forEach((original, index) => {
      const crosses = original.some((p, i) => i > 0 && Math.abs(p[0] - original[i - 1][0]) > 180);
      const ring = crosses ? original.map(([x, y]) => [x < 0 ? x + 360 : x, y]) : original;
      let x0 = Infinity, x1 = -Infinity, y0 = Infinity, y1 = -Infinity;
      for (const [x, y] of ring) {
        x0 = Math.min(x0, x); x1 = Math.max(x1, x);
        y0 = Math.min(y0, y); y1 = Math.max(y1, y);
      }
      rings.push({ring, hole: index > 0, x0, x1, y0, y1});
    });
  }
  return rings;
}

const rings = countryRings('578');
const neighbourRings = ['752', '246', '643'].flatMap(countryRings);

// Sutherland-Hodgman clipping of a ring to an axis-parallel rectangle.  On a
// concave ring the result may run along the rectangle's border twice, which
// leaves its area right.
function clipRing(ring, x0, x1, y0, y1) {
  const sides = [
    [(p) => p[0] >= x0, (a, b) => [x0, a[1] + (x0 - a[0]) / (b[0] - a[0]) * (b[1] - a[1])]],
    [(p) => p[0] <= x1, (a, b) => [x1, a[1] + (x1 - a[0]) / (b[0] - a[0]) * (b[1] - a[1])]],
    [(p) => p[1] >= y0, (a, b) => [a[0] + (y0 - a[1]) / (b[1] - a[1]) * (b[0] - a[0]), y0]],
    [(p) => p[1] <= y1, (a, b) => [a[0] + (y1 - a[1]) / (b[1] - a[1]) * (b[0] - a[0]), y1]],
  ];
  let points = ring;
  for (const [inside, cut] of sides) {
    const input = points;
    points = [];
    for (let i = 0; i < input.length; ++i) {
      const a = input[(i + input.length - 1) % input.length];
      const b = input[i];
      if (inside(b)) {
        if (!inside(a)) points.push(cut(a, b));
        points.push(b);
      } else if (inside(a)) {
        points.push(cut(a, b));
      }
    }
    if (points.length === 0) break;
  }
  return points;
}

function ringArea(points) {
  let sum = 0;
  for (let i = 0; i < points.length; ++i) {
    const a = points[i];
    const b = points[(i + 1) % points.length];
    sum += a[0] * b[1] - b[0] * a[1];
  }
  return Math.abs(sum) / 2;
}

// Land of Norway (or of the given rings) in a rectangle, in degrees squared.
function landArea(x0, x1, y0, y1, of = rings) {
  let area = 0;
  for (const r of of) {
    if (r.x1 <= x0 || r.x0 >= x1 || r.y1 <= y0 || r.y0 >= y1) continue;
    const clipped = clipRing(r.ring, x0, x1, y0, y1);
    if (clipped.length < 3) continue;
    area += r.hole ? -ringArea(clipped) : ringArea(clipped);
  }
  return Math.max(area, 0);
}

// ---- Distance to the land of Norway -----------------------------------------

// GRS80 radii of curvature, km: meridian and normal.
const kA = 6378.137;
const kE2 = 0.00669438002290;
const kDeg = Math.PI / 180;
function kmPerDegree(latitude) {
  const s = Math.sin(latitude * kDeg);
  const w = Math.sqrt(1 - kE2 * s * s);
  return {y: kA * (1 - kE2) / (w * w * w) * kDeg, x: kA / w * Math.cos(latitude * kDeg) * kDeg};
}

// The edges of the outline near a rectangle (within kSearchKm of it).
function edgesNear(x0, x1, y0, y1) {
  const scale = kmPerDegree(Math.max(Math.abs(y0), Math.abs(y1)) + 1);
  const dy = kSearchKm / scale.y, dx = kSearchKm / scale.x;
  const edges = [];
  for (const r of rings) {
    if (r.x1 < x0 - dx || r.x0 > x1 + dx || r.y1 < y0 - dy || r.y0 > y1 + dy) continue;
    for (let i = 0; i + 1 < r.ring.length; ++i) {
      const a = r.ring[i], b = r.ring[i + 1];
      if (Math.max(a[0], b[0]) < x0 - dx || Math.min(a[0], b[0]) > x1 + dx ||
          Math.max(a[1], b[1]) < y0 - dy || Math.min(a[1], b[1]) > y1 + dy) continue;
      edges.push([a, b]);
    }
  }
  return edges;
}

// Distance (km) from the point x, y (degrees) to the nearest of the edges,
// or kSearchKm when none is nearer.
function distanceToEdges(x, y, edges) {
  let best = kSearchKm;
  for (const [a, b] of edges) {
    const sa = kmPerDegree((y + a[1]) / 2), sb = kmPerDegree((y + b[1]) / 2);
    const ax = (a[0] - x) * sa.x, ay = (a[1] - y) * sa.y;
    const bx = (b[0] - x) * sb.x, by = (b[1] - y) * sb.y;
    const ex = bx - ax, ey = by - ay;
    const length2 = ex * ex + ey * ey;
    const t = length2 > 0 ? Math.min(1, Math.max(0, -(ax * ex + ay * ey) / length2)) : 0;
    best = Math.min(best, Math.hypot(ax + t * ex, ay + t * ey));
  }
  return best;
}

// Distance (km) from the land of Norway to the farthest point of a quadrant
// that holds none of it, to within kFarthestToleranceKm.  Branch and bound:
// a cell can hold no point farther than the distance at its centre plus its
// half-diagonal (a distance changes by at most the step), so only cells whose
// bound exceeds the best distance found by more than the tolerance are split
// into four, in a fixed order.
const kFarthestToleranceKm = 0.01;
function farthestDistance(q) {
  const edges = edgesNear(q.x0, q.x1, q.y0, q.y1);
  let best = 0;
  for (const [x, y] of [[q.x0, q.y0], [q.x1, q.y0], [q.x0, q.y1], [q.x1, q.y1]]) {
    best = Math.max(best, distanceToEdges(x, y, edges));
  }
  const cells = [[q.x0, q.x1, q.y0, q.y1]];
  while (cells.length > 0) {
    const [x0, x1, y0, y1] = cells.pop();
    const x = (x0 + x1) / 2, y = (y0 + y1) / 2;
    const d = distanceToEdges(x, y, edges);
    best = Math.max(best, d);
    if (best >= kSearchKm) return kSearchKm;
    const scale = kmPerDegree(Math.min(Math.abs(y0), Math.abs(y1)));
    const halfDiagonal = Math.hypot((x1 - x0) * scale.x, (y1 - y0) * scale.y) / 2;
    if (d + halfDiagonal > best + kFarthestToleranceKm) {
      cells.push([x0, x, y0, y], [x, x1, y0, y], [x0, x, y, y1], [x, x1, y, y1]);
    }
  }
  return best;
}

// ---- Sheet grid -------------------------------------------------------------

const kQuarterBands = 53;
const kHoldsLand = 1e-6;

function rowColumns(row) {
  if (row <= 18) return {origin: 16990, width: 2700};
  if (row <= 30) return {origin: 18790, width: 3600};
  return {origin: 49750, width: 4320};
}

// Every quadrant of a quarter-band from column 1 to 40 (wide enough for
// every row: the land lies in columns 10..25).
const kFirstColumn = 1;
const kLastColumn = 40;

function makeQuadrant(k, column, east) {
  const band = Math.ceil(k / 2);
  const row = band + 10;
  const north = k % 2 === 0;
  const {origin, width} = rowColumns(row);
  const west = origin + (column - 11) * width + (east ? width / 2 : 0);  // seconds of arc
  const q = {
    k, row, column, east, north,
    sheet: column * 100 + row,
    quadrant: north ? (east ? 1 : 4) : (east ? 2 : 3),
    westSeconds: west,
    eastSeconds: west + width / 2,
    x0: west / 3600,
    x1: (west + width / 2) / 3600,
    y0: 58 + (k - 1) / 4,
    y1: 58 + k / 4,
  };
  q.area = (q.x1 - q.x0) * (q.y1 - q.y0);
  q.land = landArea(q.x0, q.x1, q.y0, q.y1);
  q.share = q.land / q.area;
  q.holdsLand = q.share > kHoldsLand;
  return q;
}

const bands = [];
for (let k = 1; k <= kQuarterBands; ++k) {
  const quadrants = [];
  for (let column = kFirstColumn; column <= kLastColumn; ++column) {
    quadrants.push(makeQuadrant(k, column, false), makeQuadrant(k, column, true));
  }
  bands.push(quadrants);
}
const label = (q) => `${q.sheet}/${q.quadrant}`;

// ---- Rule 1: extent ---------------------------------------------------------

const extent = bands.map((quadrants, index) => {
  const land = quadrants.filter((q) => q.holdsLand);
  if (land.length === 0) throw new Error(`quarter-band ${index + 1} holds no land`);
  const west = land[0];
  const east = land[land.length - 1];
  if (west === quadrants[0] || east === quadrants[quadrants.length - 1]) {
    throw new Error(`quarter-band ${index + 1}: land at the edge of the columns considered`);
  }
  return {west, east, inside: quadrants.filter((q) => q.x0 >= west.x0 && q.x1 <= east.x1)};
});

// ---- Rule 2: coastal-water and non-existent sheets ---------------------------

const withoutLand = extent.flatMap((e) => e.inside.filter((q) => !q.holdsLand));
for (const q of withoutLand) {
  q.foreignShare = landArea(q.x0, q.x1, q.y0, q.y1, neighbourRings) / q.area;
  q.sea = q.foreignShare <= kHoldsLand;
  q.farthest = q.sea ? farthestDistance(q) : null;
}
const coastalWater = withoutLand.filter((q) => q.sea && q.farthest <= options.coastalMargin);
const nonExistent = withoutLand.filter((q) => !coastalWater.includes(q));

// ---- Rule 3: nearly empty quadrants -----------------------------------------

const isNearlyEmpty = (q) => q.holdsLand && q.share < options.nearlyEmpty;
const isTarget = (q) => q.holdsLand && !isNearlyEmpty(q);
const overlap = (a0, a1, b0, b1) => Math.min(a1, b1) - Math.max(a0, b0);

// Edge neighbours in the order north, east, south, west, each with the half
// of q that faces it (restricted to the shared stretch of border).
function neighbours(q) {
  const result = [];
  const sameBand = bands[q.k - 1];
  for (const [side, k] of [['north', q.k + 1], ['south', q.k - 1]]) {
    if (k < 1 || k > kQuarterBands) continue;
    for (const n of bands[k - 1]) {
      const shared = overlap(q.x0, q.x1, n.x0, n.x1);
      if (shared <= 0) continue;
      const yMid = (q.y0 + q.y1) / 2;
      const half = side === 'north' ? [yMid, q.y1] : [q.y0, yMid];
      result.push({side, n, facing: landArea(Math.max(q.x0, n.x0), Math.min(q.x1, n.x1), ...half)});
    }
  }
  const xMid = (q.x0 + q.x1) / 2;
  const east = sameBand.find((n) => n.x0 === q.x1);
  const west = sameBand.find((n) => n.x1 === q.x0);
  if (east) result.push({side: 'east', n: east, facing: landArea(xMid, q.x1, q.y0, q.y1)});
  if (west) result.push({side: 'west', n: west, facing: landArea(q.x0, xMid, q.y0, q.y1)});
  const order = {north: 0, east: 1, south: 2, west: 3};
  return result.sort((a, b) => order[a.side] - order[b.side]);
}

function mergeTarget(q) {
  let best = null;
  for (const candidate of neighbours(q)) {
    if (!isTarget(candidate.n)) continue;
    if (!best || candidate.facing > best.facing ||
        (candidate.facing === best.facing && candidate.n.land > best.n.land)) {
      best = candidate;
    }
  }
  return best && best.n;
}

const nearlyEmpty = extent.flatMap((e) => e.inside.filter(isNearlyEmpty));
const merged = nearlyEmpty.map((q) => ({from: q, to: mergeTarget(q)})).filter((m) => m.to);

// ---- Rule 4: the split sheet ------------------------------------------------

const kStripSeconds = 10;

// The widest land-free gap between land strips of q, or null.
function widestGap(q) {
  const strips = [];
  for (let s = q.westSeconds; s < q.eastSeconds; s += kStripSeconds) {
    strips.push(landArea(s / 3600, Math.min(s + kStripSeconds, q.eastSeconds) / 3600, q.y0, q.y1));
  }
  const first = strips.findIndex((a) => a > 0);
  const last = strips.length - 1 - [...strips].reverse().findIndex((a) => a > 0);
  let best = null;
  for (let i = first + 1; i < last; ++i) {
    if (strips[i] > 0) continue;
    let j = i;
    while (strips[j + 1] === 0) ++j;
    if (!best || j - i > best.end - best.start) best = {start: i, end: j};
    i = j;
  }
  if (!best) return null;
  const westLand = strips.slice(0, best.start).reduce((a, b) => a + b, 0);
  const eastLand = strips.slice(best.end + 1).reduce((a, b) => a + b, 0);
  const limit = Math.round(q.westSeconds + (best.start + best.end + 1) * kStripSeconds / 2);
  return {limit, westLand, eastLand};
}

let split = null;
for (const q of nearlyEmpty) {
  const band = bands[q.k - 1];
  const east = band.find((n) => n.x0 === q.x1);
  const west = band.find((n) => n.x1 === q.x0);
  if (!isTarget(east) || !isTarget(west)) continue;
  const gap = widestGap(q);
  if (!gap) continue;
  const smaller = Math.min(gap.westLand, gap.eastLand);
  if (!split || smaller > split.smaller) split = {q, east, west, limit: gap.limit, smaller};
}
if (!split) throw new Error('no nearly empty quadrant qualifies as the split sheet');
const renumbered = merged.filter((m) => m.from !== split.q);

// ---- Output -----------------------------------------------------------------

const km2 = (q, area) => area * 111.195 * 111.195 * Math.cos((q.y0 + q.y1) / 2 * Math.PI / 180);
const dms = (degrees) => {
  const totalMinutes = Math.round(degrees * 60);
  return `${Math.floor(totalMinutes / 60)} deg ${String(totalMinutes % 60).padStart(2, '0')}'`;
};
const code = (q) => q.column * 10 + q.quadrant;
const pair = (q) => `{${q.sheet}, ${q.quadrant}}`;
const percent = (q) => `${(100 * q.share).toFixed(2)} % land, ${km2(q, q.land).toFixed(1)} km2`;

const lines = [];
lines.push(`// Generated by ${commandLine}; do not edit.`);
lines.push(`//`);
lines.push(`// Sheet layout of T844, derived from Natural Earth's 1:${options.resolution.replace('m', '')} million`);
lines.push(`// outline of Norway (npm package world-atlas ${atlasVersion}, countries-${options.resolution}.json).`);
lines.push(`// The rules are stated in generators/mapsheets/generate.mjs: the extent runs`);
lines.push(`// from the westernmost to the easternmost quadrant that holds land; the`);
lines.push(`// quadrants between them without land do not exist, except sea whose every`);
lines.push(`// point lies within ${options.coastalMargin} km of land, printed for its coastal waters;`);
lines.push(`// quadrants with less than ${100 * options.nearlyEmpty} % land are merged into the neighbour that`);
lines.push(`// faces their land, except the one split by a meridian between its western`);
lines.push(`// and eastern neighbours.`);
lines.push(`//`);
lines.push(`// Sheets of coastal waters (no land; not listed below, so they are sheets`);
const coastalList = coastalWater.map((q) => `${label(q)} (${q.farthest.toFixed(1)} km)`);
lines.push(`// of their own): ${coastalList.length > 0 ? coastalList.join(', ') : 'none'}.`);
lines.push(`#pragma once`);
lines.push(``);
lines.push(`#include <array>`);
lines.push(``);
lines.push(`#include "t844.hpp"`);
lines.push(``);
lines.push(`namespace fylk::t844_tables {`);
lines.push(``);
lines.push(`// Quarter-bands 1..53: western and eastern code, column * 10 + quadrant.`);
lines.push(`inline constexpr std::array<SheetExtent, ${extent.length}> kExtent{{`);
extent.forEach((e, index) => {
  const k = index + 1;
  lines.push(`    {${code(e.west)}, ${code(e.east)}},  // ${String(k).padStart(2)}: ${dms(58 + (k - 1) / 4)} to ${dms(58 + k / 4)}`);
});
lines.push(`}};`);
lines.push(``);
lines.push(`// Quadrants inside the extent that hold no land: foreign land, or sea that`);
lines.push(`// reaches farther than ${options.coastalMargin} km from land.`);
lines.push(`inline constexpr std::array<SheetQuadrant, ${nonExistent.length}> kNonExistent{{`);
const why = (q) => q.sea ? `sea to ${q.farthest >= kSearchKm ? 'beyond ' : ''}${q.farthest.toFixed(1)} km from land`
                         : `${(100 * Math.min(q.foreignShare, 1)).toFixed(0)} % foreign land`;
for (const q of nonExistent) lines.push(`    ${pair(q)},  // quarter-band ${q.k}: ${why(q)}`);
lines.push(`}};`);
lines.push(``);
lines.push(`// Nearly empty quadrants and the neighbour that shows their land.`);
lines.push(`inline constexpr std::array<Renumbering, ${renumbered.length}> kRenumbered{{`);
for (const m of renumbered) {
  lines.push(`    {${pair(m.from)}, ${pair(m.to)}},  // quarter-band ${m.from.k}: ${percent(m.from)}`);
}
lines.push(`}};`);
lines.push(``);
lines.push(`// The nearly empty quadrant ${label(split.q)} (${percent(split.q)}) is shared between its`);
lines.push(`// western and eastern neighbours at a meridian that crosses no land.`);
lines.push(`inline constexpr SplitSheet kSplit{${pair(split.q)}, ${split.limit}.0, ${pair(split.east)}, ${pair(split.west)}};`);
lines.push(``);
lines.push(`}  // namespace fylk::t844_tables`);
process.stdout.write(lines.join('\n') + '\n');

process.stderr.write(`extent ${extent.length} rows, ${coastalWater.length} coastal waters, ` +
                     `${nonExistent.length} non-existent, ` +
                     `${nearlyEmpty.length} nearly empty (${nearlyEmpty.length - merged.length} kept), ` +
                     `${renumbered.length} renumbered, split ${label(split.q)} at ${split.limit}"\n`);

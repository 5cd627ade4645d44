// The page of fylk-serve: chooses the systems, sends the points to
// /api/v1/transform (CSV text, or a GeoJSON file as it is), shows the
// results with their codes in words, and draws the county's layers and the
// converted points on a Leaflet map (the converted points' EUREF89
// geographic position is asked for in a second request).
"use strict";

const api = "api/v1/";
const state = { systems: null, last: null, csv: "", map: null, pointsLayer: null };
const $ = (id) => document.getElementById(id);

function status(text, error) {
  const s = $("status");
  s.textContent = text;
  s.className = error ? "error" : "";
}

async function getJson(path) {
  const r = await fetch(api + path);
  if (!r.ok) throw new Error(path + ": HTTP " + r.status);
  return r.json();
}

function fillSystems(systems) {
  const options = [];
  for (const s of systems.tavi_codes) {
    const epsg = s.epsg ? " (EPSG:" + s.epsg + ")" : "";
    options.push([String(s.tavi), s.tavi + ": " + s.name + epsg]);
  }
  options.push(["8:0", "type 8: EUREF89 geocentric X, Y, Z (EPSG:4936)"]);
  for (const id of ["source", "target"]) {
    const select = $(id);
    for (const [value, text] of options) select.add(new Option(text, value));
  }
  $("source").value = "1";
  $("target").value = "22";
}

function query(target) {
  const p = new URLSearchParams({
    source: $("source").value, target: target || $("target").value,
    basis: $("basis").value, order: $("order").value,
  });
  return p.toString();
}

async function post(body, type, target) {
  const r = await fetch(api + "transform?" + query(target), {
    method: "POST", headers: { "Content-Type": type }, body,
  });
  const answer = await r.json().catch(() => ({ error: "HTTP " + r.status }));
  if (!r.ok) throw new Error(answer.error || "HTTP " + r.status);
  return answer;
}

function isGeoJson(text) {
  const t = text.trimStart();
  return t.startsWith("{") && /"type"\s*:\s*"Feature/.test(t);
}

function cell(row, text, cls) {
  const td = row.insertCell();
  td.textContent = text;
  if (cls) td.className = cls;
}

function csvField(v) {
  const s = v === null || v === undefined ? "" : String(v);
  return /[",\n]/.test(s) ? '"' + s.replace(/"/g, '""') + '"' : s;
}

// The results of points: one row a point, failed ones marked.
function showPoints(answer) {
  const labels = answer.target.coordinates.slice();
  if (answer.order === "en" && !labels[0].startsWith("X")) labels.splice(0, 2, labels[1], labels[0]);
  const hasZone = answer.points.some((p) => p.zone !== undefined);
  const head = ["#", "id", ...labels, ...(hasZone ? ["zone"] : []), "code", "meaning"];
  const thead = $("table").tHead;
  thead.innerHTML = "";
  const hr = thead.insertRow();
  for (const h of head) {
    const th = document.createElement("th");
    th.textContent = h;
    hr.appendChild(th);
  }
  const body = $("table").tBodies[0];
  body.innerHTML = "";
  const lines = [head.map(csvField).join(",")];
  for (const p of answer.points) {
    const row = body.insertRow();
    if (p.failed) row.className = "failed";
    const c = p.coordinates || [null, null, null];
    // As fylktrans prints them: metres to the millimetre, degrees to 1e-9.
    const shown = c.map((v, k) => (v === null ? "*" : labels[k].includes("degrees") ? v.toFixed(9) : v.toFixed(3)));
    const values = [p.index + 1, p.id ?? "", ...shown,
      ...(hasZone ? [p.zone ?? ""] : []), p.code ?? "-", p.meaning];
    values.forEach((v, k) => cell(row, v, k === 1 || k === values.length - 1 ? "text" : ""));
    lines.push(values.map(csvField).join(","));
  }
  state.csv = lines.join("\n") + "\n";
  status(answer.converted + " converted, " + answer.failed + " failed", answer.failed > 0);
}

// The results of a GeoJSON body: one row a feature.
function showFeatures(answer) {
  const thead = $("table").tHead;
  thead.innerHTML = "<tr><th>feature</th><th>geometry</th><th>codes</th><th>meaning</th></tr>";
  const body = $("table").tBodies[0];
  body.innerHTML = "";
  const lines = ["feature,geometry,codes,meaning"];
  answer.features.forEach((f, k) => {
    const info = f.properties.fylk;
    const row = body.insertRow();
    if (info.failed) row.className = "failed";
    const values = [k + 1, f.geometry ? f.geometry.type : "null (failed)", info.codes.join(" "),
      info.meanings.join("; ")];
    values.forEach((v, j) => cell(row, v, j >= 1 ? "text" : ""));
    lines.push(values.map(csvField).join(","));
  });
  state.csv = lines.join("\n") + "\n";
  state.geojson = JSON.stringify(answer);
  const failed = answer.fylk.failed_features;
  status(answer.fylk.features - failed + " features converted, " + failed + " failed", failed > 0);
}

async function convert() {
  const text = $("points").value;
  if (!text.trim()) {
    status("type or paste points first", true);
    return;
  }
  status("converting…");
  try {
    const geo = isGeoJson(text);
    const type = geo ? "application/geo+json" : "text/csv";
    const answer = await post(text, type);
    state.last = answer;
    geo ? showFeatures(answer) : showPoints(answer);
    $("copy").disabled = $("download").disabled = false;
    if (state.map) {
      const shown = $("target").value === "84" ? answer : await post(text, type, "84").catch(() => null);
      drawPoints(shown, geo);
    }
  } catch (e) {
    status(e.message, true);
  }
}

// ---- The map -----------------------------------------------------------------

const classColours = ["#1a9850", "#66bd63", "#a6d96a", "#fee08b", "#fdae61", "#f46d43", "#d73027"];

function classColour(code) {
  if (code === null || code === undefined) return "#999";
  const rank = Math.abs(code) % 10;
  return classColours[Math.min(Math.max(rank, 1), 7) - 1];
}

async function layer(name) {
  const r = await fetch(api + "layers/" + name);
  if (!r.ok) return null;
  return r.json();
}

async function setUpMap() {
  if (typeof L === "undefined") {
    $("map").remove();
    $("map-note").textContent = "This service was built without its map (Leaflet, from npm).";
    return;
  }
  const map = L.map("map", { preferCanvas: true, attributionControl: false }).setView([58.9, 5.9], 8);
  state.map = map;
  state.pointsLayer = L.layerGroup().addTo(map);
  const overlays = {};
  const names = await getJson("layers").catch(() => []);
  if (names.includes("quality_fylkren")) {
    const q = await layer("quality_fylkren");
    overlays["fylkren's quality classes"] = L.geoJSON(q, {
      style: (f) => ({ weight: 0, fillOpacity: 0.45, fillColor: classColour(f.properties.quality_class) }),
    }).addTo(map);
  }
  for (const [name, colour, title] of [["common_points_fylkold", "#2b5fad", "fylkold's common points"],
    ["common_points_fylkren", "#8a2bad", "fylkren's common points"]]) {
    if (!names.includes(name)) continue;
    const pts = await layer(name);
    overlays[title] = L.geoJSON(pts, {
      pointToLayer: (f, ll) => L.circleMarker(ll, { radius: 2, weight: 0, fillOpacity: 0.8, fillColor: colour }),
    });
  }
  overlays["fylkold's common points"]?.addTo(map);
  if (names.includes("county_area")) {
    const area = await layer("county_area");
    const outline = L.geoJSON(area, {
      filter: (f) => f.properties.basis === "fylkold",
      style: { color: "#333", weight: 2, fill: false },
    }).addTo(map);
    overlays["county area"] = outline;
    map.fitBounds(outline.getBounds());
  }
  overlays["converted points"] = state.pointsLayer;
  L.control.layers(null, overlays, { collapsed: false }).addTo(map);
  const legend = L.control({ position: "bottomleft" });
  legend.onAdd = () => {
    const div = L.DomUtil.create("div", "legend");
    div.innerHTML = "fylkren's class<br>" + classColours.map((c, k) =>
      '<i style="background:' + c + '"></i>-' + (k + 1) + " / -" + (k + 11)).join("<br>");
    return div;
  };
  legend.addTo(map);
  $("map-note").textContent = names.length
    ? "Layers of fylktrans export-layers, moved to EUREF89 by PROJ's datum transformation for display; converted points at their EUREF89 position."
    : "This service was built without the county's layers (fylktrans export-layers).";
}

// Converted points (their EUREF89 geographic position) as markers.
function drawPoints(answer, geo) {
  state.pointsLayer.clearLayers();
  if (!answer) return;
  const markers = [];
  if (geo) {
    L.geoJSON(answer, { pointToLayer: (f, ll) => L.circleMarker(ll, { radius: 6, color: "#c00" }) })
      .eachLayer((l) => { state.pointsLayer.addLayer(l); markers.push(l); });
  } else {
    for (const p of answer.points) {
      if (!p.coordinates) continue;
      const [lat, lon] = answer.order === "en" ? [p.coordinates[1], p.coordinates[0]] : p.coordinates;
      const m = L.circleMarker([lat, lon], { radius: 6, color: "#c00", weight: 2, fillOpacity: 0.6 })
        .bindTooltip((p.id ?? "#" + (p.index + 1)) + ": " + p.meaning);
      m.options.className = "converted-point";
      state.pointsLayer.addLayer(m);
      markers.push(m);
    }
  }
  $("map").dataset.points = String(markers.length);
  if (markers.length) state.map.fitBounds(L.featureGroup(markers).getBounds(), { maxZoom: 11, padding: [30, 30] });
}

// ---- Files, copy, download ------------------------------------------------------

function readFile(file) {
  file.text().then((text) => {
    $("points").value = text;
    convert();
  });
}

function setUpFiles() {
  const drop = $("drop");
  drop.addEventListener("dragover", (e) => { e.preventDefault(); drop.classList.add("over"); });
  drop.addEventListener("dragleave", () => drop.classList.remove("over"));
  drop.addEventListener("drop", (e) => {
    e.preventDefault();
    drop.classList.remove("over");
    if (e.dataTransfer.files.length) readFile(e.dataTransfer.files[0]);
  });
  $("file").addEventListener("change", (e) => { if (e.target.files.length) readFile(e.target.files[0]); });
  $("copy").addEventListener("click", () => navigator.clipboard.writeText(state.csv)
    .then(() => status("results copied")).catch(() => status("the browser refused the clipboard", true)));
  $("download").addEventListener("click", () => {
    const geo = state.last && state.last.type === "FeatureCollection";
    const blob = new Blob([geo ? state.geojson : state.csv], { type: geo ? "application/geo+json" : "text/csv" });
    const a = document.createElement("a");
    a.href = URL.createObjectURL(blob);
    a.download = geo ? "converted.geojson" : "converted.csv";
    a.click();
    URL.revokeObjectURL(a.href);
  });
}

async function start() {
  try {
    fillSystems(await getJson("systems"));
  } catch (e) {
    status("the service does not answer: " + e.message, true);
    return;
  }
  $("convert").addEventListener("click", convert);
  setUpFiles();
  await setUpMap().catch((e) => { $("map-note").textContent = "map: " + e.message; });
  document.body.dataset.ready = "true";
}

start();

// fylk-serve's page in headless Chromium (Debian's, driven by
// playwright-core): the page loads its systems and the county's layers,
// converts a typed point with the answer fylktrans gives, shows it in the
// table with its code in words and as a marker on the map at its EUREF89
// position; a bad line is a failed row; a dropped GeoJSON file converts.
//
//   node page_test.mjs FYLK_SERVE FYLKTRANS CHROMIUM PLAYWRIGHT_DIR
import { spawn, execFileSync } from "node:child_process";
import { createRequire } from "node:module";
import assert from "node:assert/strict";
import path from "node:path";

const [serve, fylktrans, chromiumPath, playwrightDir] = process.argv.slice(2);
const require = createRequire(path.join(playwrightDir, "package.json"));
const { chromium } = require("playwright-core");

function startService() {
  return new Promise((resolve, reject) => {
    const proc = spawn(serve, ["--port", "0", "--workers", "2"], { stdio: ["ignore", "ignore", "pipe"] });
    let text = "";
    proc.stderr.on("data", (d) => {
      text += d;
      const m = text.match(/listening on (http:\/\/127\.0\.0\.1:\d+\/)/);
      if (m) resolve({ proc, url: m[1] });
    });
    proc.on("exit", (code) => reject(new Error("fylk-serve ended with " + code + ": " + text)));
  });
}

function fylktransLine(args, input) {
  const out = execFileSync(fylktrans, ["-q", ...args], { input, encoding: "utf8" });
  return out.trim().split(/\s+/);
}

const { proc, url } = await startService();
const browser = await chromium.launch({ executablePath: chromiumPath, headless: true, args: ["--no-sandbox"] });
let failed = false;
try {
  const page = await browser.newPage();
  const external = [];
  page.on("request", (r) => { if (!r.url().startsWith(url)) external.push(r.url()); });
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  await page.goto(url);
  await page.waitForSelector("body[data-ready=true]", { timeout: 30000 });

  // The map holds the county's layers.
  const layers = await page.evaluate(() => {
    let polygons = 0, points = 0;
    state.map.eachLayer((l) => {
      if (l instanceof L.Polygon) polygons++;
      else if (l instanceof L.CircleMarker) points++;
    });
    return { polygons, points };
  });
  assert.ok(layers.polygons > 6000, "quality cells and outline on the map: " + JSON.stringify(layers));
  assert.ok(layers.points >= 798, "fylkold's common points on the map: " + JSON.stringify(layers));

  // Type a point, convert it: the value fylktrans gives, the code in words.
  const input = "Rv101 50157.292 -17879.711 12.4\n";
  const want = fylktransLine(["--from", "1", "--to", "22"], input);
  await page.selectOption("#source", "1");
  await page.selectOption("#target", "22");
  await page.fill("#points", input + "Rv900 900000 0\n");
  await page.click("#convert");
  await page.waitForSelector("#table tbody tr:nth-child(2)");
  const rows = await page.$$eval("#table tbody tr", (trs) =>
    trs.map((tr) => ({ cls: tr.className, cells: [...tr.cells].map((td) => td.textContent) })));
  assert.deepEqual(rows[0].cells.slice(1, 5), want.slice(0, 4));
  assert.equal(rows[0].cells[5], "0");
  assert.equal(rows[0].cells[6], "success");
  assert.equal(rows[1].cls, "failed");
  assert.equal(rows[1].cells[5], "19");
  assert.match(rows[1].cells[6], /outside/);
  assert.match(await page.textContent("#status"), /1 converted, 1 failed/);

  // The point on the map, at its EUREF89 geographic position, in view.
  await page.waitForFunction(() => document.getElementById("map").dataset.points === "1");
  const geo = fylktransLine(["--from", "1", "--to", "84"], input);
  const marker = await page.evaluate(() => {
    const m = state.pointsLayer.getLayers()[0];
    const ll = m.getLatLng();
    const p = state.map.latLngToContainerPoint(ll);
    const size = state.map.getSize();
    return { lat: ll.lat, lng: ll.lng, inView: p.x >= 0 && p.y >= 0 && p.x <= size.x && p.y <= size.y, x: p.x, y: p.y };
  });
  assert.equal(marker.lat, Number(geo[1]));
  assert.equal(marker.lng, Number(geo[2]));
  assert.ok(marker.inView, "the marker is in view: " + JSON.stringify(marker));
  // Drawn: the marker's red outline is on the map's canvas there.
  await page.waitForTimeout(500);  // the map's zoom to the point
  const after = await page.evaluate(() => state.map.latLngToContainerPoint(state.pointsLayer.getLayers()[0].getLatLng()));
  const mapShot = await page.locator("#map").screenshot();
  if (process.env.FYLK_SERVE_SHOT) (await import("node:fs")).writeFileSync(process.env.FYLK_SERVE_SHOT, mapShot);
  const shot = { b64: mapShot.toString("base64"), x: after.x, y: after.y };
  const red = await page.evaluate(async ({ b64, x, y }) => {
    const img = new Image();
    img.src = "data:image/png;base64," + b64;
    await img.decode();
    const c = document.createElement("canvas");
    c.width = img.width; c.height = img.height;
    const g = c.getContext("2d");
    g.drawImage(img, 0, 0);
    const d = g.getImageData(Math.round(x) - 9, Math.round(y) - 9, 18, 18).data;
    let n = 0;
    for (let i = 0; i < d.length; i += 4) if (d[i] > 150 && d[i + 1] < 80 && d[i + 2] < 80) n++;
    return n;
  }, shot);
  assert.ok(red > 5, "red marker pixels at the point: " + red);

  // A GeoJSON file dropped on the page.
  const collection = JSON.stringify({ type: "FeatureCollection", features: [{ type: "Feature", properties: {},
    geometry: { type: "Point", coordinates: [-17879.711, 50157.292, 12.4] } }] });
  const dataTransfer = await page.evaluateHandle((text) => {
    const dt = new DataTransfer();
    dt.items.add(new File([text], "points.geojson", { type: "application/geo+json" }));
    return dt;
  }, collection);
  await page.dispatchEvent("#drop", "drop", { dataTransfer });
  await page.waitForFunction(() => /features converted/.test(document.getElementById("status").textContent));
  assert.match(await page.textContent("#status"), /1 features converted, 0 failed/);

  assert.deepEqual(errors, [], "no script errors");
  assert.deepEqual(external, [], "nothing fetched from elsewhere");
  console.log("page test: passed");
} catch (e) {
  failed = true;
  console.error(e);
} finally {
  await browser.close();
  proc.kill("SIGTERM");
}
process.exit(failed ? 1 : 0);

// The web cockpit in a real browser: Debian's Chromium driven by playwright-core (never a downloaded
// browser). Starts `vemi-bench serve` on a free port of 127.0.0.1, opens the page, sees the screen,
// clicks the power and zoom keys on the screen and sees the range read-out change, presses the MAP key
// and sees the coastline, tunes a VOR and sees its read-out appear while the Record button records,
// replays that recording, and keeps a screenshot as a test artefact. Exit status 77 (a skip for ctest) when Chromium or playwright-core is not installed.
//   VEMI_BENCH=build/default/bench/vemi-bench VEMI_SOURCE_DIR=. VEMI_ARTEFACTS=out node cockpit.test.mjs
import { spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { browserOrSkip, fail, launchBrowser, startCockpit, waitText } from "./harness.mjs";

const bench = process.env.VEMI_BENCH;
const source = process.env.VEMI_SOURCE_DIR;
const artefacts = process.env.VEMI_ARTEFACTS ?? ".";
const chromium = await browserOrSkip();

const recordings = mkdtempSync(path.join(tmpdir(), "vemi-recordings-"));
const { server, address } = startCockpit(bench, [
  path.join(source, "tests/e2e/cockpit-scenario.json"), "--recordings", recordings,
  "--coast", path.join(source, "bench/data/coast_west_norway.dat"),
  "--rivers", path.join(source, "bench/data/rivers_west_norway.dat")]);
const profile = mkdtempSync(path.join(tmpdir(), "vemi-chromium-"));
let context;
let status = 0;
try {
  const url = await address;
  context = await launchBrowser(chromium, profile);
  const page = await context.newPage();
  page.on("pageerror", (error) => console.log("page error:", error.message));
  await page.goto(url);

  // The screen: frames arrive and are drawn, not black.
  const litPixels = () => page.evaluate(() => {
    const data = document.getElementById("screen").getContext("2d").getImageData(0, 0, 220, 150).data;
    let count = 0;
    for (let i = 0; i < data.length; i += 4) if (data[i] + data[i + 1] + data[i + 2] > 0) count++;
    return count;
  });
  await page.waitForFunction(() => window.cockpitStats && window.cockpitStats.fps > 0, null, { timeout: 20000 });
  const lit = await litPixels();
  console.log(`screen: ${lit} of 33000 pixels lit`);
  if (lit < 1000) fail("the screen stays dark");

  const zones = await (await fetch(url + "api/zones")).json();
  const zone = (name) => zones.zones.find((z) => z.name === name);
  const box = await page.locator("#screen").boundingBox();
  // A click on the canvas at an instrument pixel, as a person would make it.
  const clickZone = (name) => page.mouse.click(box.x + (zone(name).x + 0.5) * box.width / 220,
                                               box.y + (zone(name).y + 0.5) * box.height / 150);
  const readout = (id) => page.locator("#" + id).textContent();

  const range = await waitText(page, "range", (t) => t !== "-", "a range read-out");
  console.log(`range read-out: ${range}`);
  await page.mouse.move(box.x + 15 * box.width / 220, box.y + 130 * box.height / 150);
  const hover = await readout("hover");
  if (!hover.includes("power")) fail(`hover over the PWR key names "${hover}"`);
  await clickZone("power");
  await waitText(page, "range", (t) => t === "-", "range read-out gone with the power off");
  await clickZone("power");
  await waitText(page, "range", (t) => t === range, "range read-out back with the power on");
  await clickZone("zoom-in");
  const zoomed = await waitText(page, "range", (t) => t !== "-" && t !== range, "range read-out after zoom-in");
  console.log(`range read-out after zoom-in: ${zoomed}`);

  // The MAP key, as a pilot would press it: the coastline of the fjords appears.
  const withoutMap = await litPixels();
  await clickZone("coastlines");
  await page.waitForTimeout(3000); // a selection run: 30 frames
  const withMap = await litPixels();
  console.log(`MAP key: ${withoutMap} pixels lit before, ${withMap} after`);
  if (withMap < withoutMap + 200) fail("the MAP key shows no coastline");

  // Recorded: tune the Flesland VOR at Bergen, and the receiver read-out and the instrument's VOR
  // read-out appear.
  await page.click("#record");
  await waitText(page, "record", (t) => t === "Stop recording", "the Record button");
  await page.fill("#navMhz", "115.55");
  await page.click("#tune");
  const nav = await waitText(page, "nav", (t) => t.includes("FLS") && t.includes(" received"), "the NAV read-out");
  const vor = await waitText(page, "vor", (t) => t !== "-", "the instrument's VOR read-out");
  console.log(`NAV: ${nav}; instrument's VOR read-out: ${vor}`);
  await page.click("#record");
  const recorded = await waitText(page, "recording", (t) => t.startsWith("recorded to "), "where the recording went");
  const file = recorded.slice("recorded to ".length).replace(/ \(.*$/, "");
  const lines = readFileSync(file, "utf8").trim().split("\n");
  if (!lines.at(-1).includes('"end"') || !lines.some((l) => l.includes('"nav_mhz":115.55')))
    fail(`the recording ${file} lacks the tuning or its end: ${lines.at(-1)}`);
  const replay = spawnSync(bench, ["fly", file, "--json", "--coast", path.join(source, "bench/data/coast_west_norway.dat"),
    "--rivers", path.join(source, "bench/data/rivers_west_norway.dat")], { encoding: "utf8", timeout: 60000 });
  let replayed = null;
  try { replayed = JSON.parse(replay.stdout); } catch {}
  if (replay.status !== 0 || replayed?.radios?.nav_mhz !== 115.55) fail(`the replay of ${file}: ${replay.stderr}`);
  console.log(`${recorded}; replayed with NAV ${replayed.radios.nav_mhz} MHz`);

  await page.waitForTimeout(3000); // a few seconds of frames for the statistics
  const stats = await page.evaluate(() => window.cockpitStats);
  console.log(`page: ${stats.fps.toFixed(1)} frames/s; asked to drawn (waiting for the next frame included): ` +
              `median ${stats.medianMs.toFixed(1)} ms, 95th percentile ${stats.p95Ms.toFixed(1)} ms; ` +
              `answer to drawn: median ${stats.drawMedianMs.toFixed(1)} ms`);
  mkdirSync(artefacts, { recursive: true });
  const shot = path.join(artefacts, "cockpit.png");
  await page.screenshot({ path: shot });
  console.log(`screenshot: ${shot}`);
  console.log("cockpit browser test passed");
} catch (error) {
  console.log("FAILED: " + error.message);
  status = 1;
} finally {
  if (context) await context.close();
  server.kill("SIGTERM");
  rmSync(profile, { recursive: true, force: true });
  rmSync(recordings, { recursive: true, force: true });
}
process.exit(status);

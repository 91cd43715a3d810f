// The cockpit on a pilot's phone and tablet, in a real browser: `vemi-bench serve --listen 127.0.0.2`
// (the devices' address, on loopback) in Debian's Chromium driven by playwright-core with device
// emulation and touch. Its paired devices are kept in a temporary state folder (XDG_STATE_HOME).
// - Unpaired: the page, the API and a wrong code get 401 and the one-line page.
// - Pairing nobody can block: wrong codes from 127.0.0.3 get that address 429; the device, from
//   127.0.0.2, then pairs with the newest link (HttpOnly, SameSite=Strict cookie); the link is used.
// - The page on a phone (390 x 844), tablets (1024 x 768, 768 x 1024) and a phone on its side: the
//   whole instrument on the screen, no scrolling, at least 90 % of the limiting dimension.
// - A viewer: no pilot's controls on the page; its Reset gets 403; a tap on the zoom key shows where it
//   landed and changes the frame and the range read-out.
// - After a restart of serve the device is still paired; `vemi-bench devices` lists it; after
//   `vemi-bench devices revoke ID` it gets 401.
// Keeps a screenshot of the tablet in landscape. Exit status 77 (a skip for ctest) when Chromium or
// playwright-core is not installed.
//   VEMI_BENCH=build/default/bench/vemi-bench VEMI_SOURCE_DIR=. VEMI_ARTEFACTS=out node tablet.test.mjs
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { browserOrSkip, Chromium, ChromiumArgs, fail, startCockpit, waitText } from "./harness.mjs";

const bench = process.env.VEMI_BENCH;
const source = process.env.VEMI_SOURCE_DIR;
const artefacts = process.env.VEMI_ARTEFACTS ?? ".";
const chromium = await browserOrSkip();
const state = mkdtempSync(path.join(os.tmpdir(), "vemi-tablet-state-"));
const env = { XDG_STATE_HOME: state };
const serveArgs = [path.join(source, "tests/e2e/cockpit-scenario.json"),
                   "--coast", path.join(source, "bench/data/coast_west_norway.dat"),
                   "--rivers", path.join(source, "bench/data/rivers_west_norway.dat"), "--listen", "127.0.0.2"];
const MaxWrongCodesPerMinute = 5;

// A GET from a loopback source address of our choosing: the status.
function getFrom(localAddress, url) {
  return new Promise((resolve, reject) => {
    http.get(url, { localAddress }, (answer) => { answer.resume(); resolve(answer.statusCode); }).on("error", reject);
  });
}

async function newestLink(cockpit, count) {
  for (let i = 0; i < 100 && cockpit.pairingLinks().length < count; i++) await new Promise((r) => setTimeout(r, 100));
  return cockpit.pairingLinks().at(-1);
}

// The instrument on the screen: its box, and whether the whole of it shows without scrolling and fills
// at least 90 % of the viewport's limiting dimension.
// Two animation frames of the page: what it does on a resize has been drawn.
function nextAnimationFrames(page) {
  return page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
}

async function checkFits(page, what) {
  const seen = await page.evaluate(() => {
    const box = document.getElementById("screen").getBoundingClientRect();
    const root = document.scrollingElement;
    return { x: box.x, y: box.y, w: box.width, h: box.height, vw: innerWidth, vh: innerHeight,
             scrolls: root.scrollHeight > innerHeight || root.scrollWidth > innerWidth };
  });
  const limiting = Math.min(seen.vw / 220, seen.vh / 150);
  const fill = Math.min(seen.w / 220, seen.h / 150) / limiting;
  console.log(`${what}: instrument ${seen.w.toFixed(0)} x ${seen.h.toFixed(0)} at (${seen.x.toFixed(0)}, ` +
              `${seen.y.toFixed(0)}) in ${seen.vw} x ${seen.vh}: ${(100 * fill).toFixed(1)} % of the limiting dimension`);
  if (seen.scrolls) fail(`${what}: the page scrolls`);
  if (seen.x < 0 || seen.y < 0 || seen.x + seen.w > seen.vw + 0.5 || seen.y + seen.h > seen.vh + 0.5)
    fail(`${what}: the instrument is not all on the screen`);
  if (fill < 0.9) fail(`${what}: the instrument fills ${(100 * fill).toFixed(1)} % of the limiting dimension`);
}

let cockpit = startCockpit(bench, serveArgs, env);
let browser;
let status = 0;
try {
  let port = new URL(await cockpit.address).port;
  let tablet = `http://127.0.0.2:${port}/`;
  const first = await newestLink(cockpit, 1);
  if (!first || !first.startsWith(`${tablet}pair?code=`)) fail(`no pairing link for ${tablet}: ${cockpit.pairingLinks()}`);
  browser = await chromium.launch({ executablePath: Chromium, headless: true, args: ChromiumArgs });

  // Not paired: the page, the API and a wrong code are refused with the one-line page.
  const stranger = await browser.newContext();
  const strangerPage = await stranger.newPage();
  for (const [what, url] of [["the page", tablet], ["the state", `${tablet}api/state`],
                             ["a wrong code", `${tablet}pair?code=wrongcode1`]]) {
    const answer = await strangerPage.goto(url);
    const text = await strangerPage.locator("body").innerText();
    console.log(`unpaired, ${what}: ${answer.status()} "${text}"`);
    if (answer.status() !== 401 || !text.includes("pairing link")) fail(`unpaired, ${what}: ${answer.status()}`);
  }

  // Someone else guesses from 127.0.0.3 until held up; the pilot's device pairs from 127.0.0.2.
  const guesses = [];
  for (let i = 0; i <= MaxWrongCodesPerMinute; i++) guesses.push(await getFrom("127.0.0.3", `${tablet}pair?code=guess${i}`));
  console.log(`guesses from 127.0.0.3: ${guesses.join(" ")}`);
  if (guesses.at(-1) !== 429) fail("the guessing address was not held up");
  const link = await newestLink(cockpit, 1);
  const phone = await browser.newContext({ viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true,
                                           deviceScaleFactor: 2 });
  const page = await phone.newPage();
  page.on("pageerror", (error) => console.log("page error:", error.message));
  const opened = await page.goto(link);
  if (opened.status() !== 200 || page.url() !== tablet) fail(`the pairing link gave ${opened.status()} at ${page.url()}`);
  const [cookie] = await phone.cookies();
  console.log(`paired from 127.0.0.2 after the guesses; cookie ${cookie.name}, httpOnly ${cookie.httpOnly}, ` +
              `sameSite ${cookie.sameSite}`);
  if (!cookie.httpOnly || cookie.sameSite !== "Strict") fail("the session cookie is not HttpOnly and SameSite=Strict");
  if ((await strangerPage.goto(link)).status() !== 401) fail("the used link paired again");
  await page.waitForFunction(() => window.cockpitStats && window.cockpitStats.fps > 0, null, { timeout: 20000 });

  // Every screen: the whole instrument, large.
  for (const [what, width, height] of [["phone", 390, 844], ["phone on its side", 844, 390],
                                       ["tablet in portrait", 768, 1024], ["tablet in landscape", 1024, 768]]) {
    await page.setViewportSize({ width, height });
    await nextAnimationFrames(page); // the page has laid itself out for the new size
    await checkFits(page, what);
  }

  // A viewer: no pilot's controls, and the server refuses them.
  if (await page.locator("#reset").isVisible()) fail("the viewer's page shows Reset");
  const reset = await page.evaluate(async () => {
    const answer = await fetch("/api/sim", { method: "POST", headers: { "Content-Type": "application/json" },
                                             body: JSON.stringify({ reset: true }) });
    return [answer.status, (await answer.json()).error];
  });
  console.log(`viewer's Reset: ${reset[0]} "${reset[1]}"`);
  if (reset[0] !== 403) fail(`the viewer's Reset got ${reset[0]}`);

  // A tap on the zoom key (the flight paused by the pilot, on loopback): feedback, frame and read-out change.
  const range = await waitText(page, "range", (t) => t !== "-", "a range read-out");
  await fetch(`${await cockpit.address}api/sim`, { method: "POST", headers: { "Content-Type": "application/json" },
                                                   body: JSON.stringify({ paused: true }) });
  const pixels = () => page.evaluate(() =>
    Array.from(document.getElementById("screen").getContext("2d").getImageData(0, 0, 220, 150).data).join(","));
  // The last frame before the pause has arrived: the screen holds still.
  let before = await pixels();
  for (let held = 0, tries = 0; held < 3 && tries < 100; tries++) {
    await page.waitForTimeout(100);
    const now = await pixels();
    held = now === before ? held + 1 : 0;
    before = now;
  }
  const zoomIn = (await (await page.request.get(`${tablet}api/zones`)).json()).zones.find((z) => z.name === "zoom-in");
  const box = await page.locator("#screen").boundingBox();
  await page.touchscreen.tap(box.x + (zoomIn.x + 0.5) * box.width / 220, box.y + (zoomIn.y + 0.5) * box.height / 150);
  const feedback = await page.locator(".tap").count();
  const zoomed = await waitText(page, "range", (t) => t !== "-" && t !== range, "the range after a tap on zoom-in");
  let after = await pixels();
  for (let tries = 0; after === before && tries < 100; tries++) {
    await page.waitForTimeout(100);
    after = await pixels();
  }
  console.log(`tap on zoom-in: ${feedback} ring shown; range ${range} -> ${zoomed}; frame ${before === after ? "unchanged" : "changed"}`);
  if (feedback < 1) fail("no feedback for the tap");
  if (before === after) fail("the frame did not change after the tap");
  mkdirSync(artefacts, { recursive: true });
  const shot = path.join(artefacts, "tablet-landscape.png");
  await page.screenshot({ path: shot, scale: "css" });
  console.log(`screenshot: ${shot}`);

  // serve stopped and started again: the device is still paired.
  cockpit.server.kill("SIGTERM");
  await new Promise((resolve) => cockpit.server.on("exit", resolve));
  cockpit = startCockpit(bench, serveArgs, env);
  port = new URL(await cockpit.address).port;
  tablet = `http://127.0.0.2:${port}/`;
  const again = await page.goto(tablet);
  console.log(`after a restart of serve: ${again.status()}`);
  if (again.status() !== 200) fail(`the paired device got ${again.status()} after a restart`);

  // Listed, then revoked from the command line: 401 at once.
  const listed = execFileSync(bench, ["devices"], { env: { ...process.env, ...env } }).toString();
  console.log(listed.trimEnd());
  const id = listed.match(/^([0-9a-f]{8})\s+viewer\s/m)?.[1];
  if (!id) fail("vemi-bench devices does not list the viewer");
  console.log(execFileSync(bench, ["devices", "revoke", id], { env: { ...process.env, ...env } }).toString().trimEnd());
  const revoked = await page.request.get(`${tablet}api/state`);
  console.log(`after the revocation: ${revoked.status()}`);
  if (revoked.status() !== 401) fail(`the revoked device got ${revoked.status()}`);
  console.log("tablet browser test passed");
} catch (error) {
  console.log("FAILED: " + error.message);
  status = 1;
} finally {
  if (browser) await browser.close();
  cockpit.server.kill("SIGTERM");
  rmSync(state, { recursive: true, force: true });
}
process.exit(status);

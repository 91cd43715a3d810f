// The cockpit on a second device, in a real browser: `vemi-bench serve --listen 127.0.0.2` (the
// tablet's address, on loopback) in Debian's Chromium driven by playwright-core. A browser context
// that has not paired gets 401 and the one-line page, also for the API and for a wrong code; a second
// context opens the pairing link the server printed, gets its session cookie (HttpOnly,
// SameSite=Strict), sees the cockpit, presses the zoom key on the screen and sees the frame and the
// range read-out change; the used link pairs no one else, and a new one is printed. Keeps a
// screenshot of the paired page. Exit status 77 (a skip for ctest) when Chromium or playwright-core is
// not installed.
//   VEMI_BENCH=build/default/bench/vemi-bench VEMI_SOURCE_DIR=. VEMI_ARTEFACTS=out node tablet.test.mjs
import { mkdirSync } from "node:fs";
import path from "node:path";
import { browserOrSkip, Chromium, ChromiumArgs, fail, startCockpit, waitText } from "./harness.mjs";

const bench = process.env.VEMI_BENCH;
const source = process.env.VEMI_SOURCE_DIR;
const artefacts = process.env.VEMI_ARTEFACTS ?? ".";
const chromium = await browserOrSkip();

const { server, address, pairingLinks } = startCockpit(bench, [
  path.join(source, "tests/e2e/cockpit-scenario.json"),
  "--coast", path.join(source, "bench/data/coast_west_norway.dat"),
  "--rivers", path.join(source, "bench/data/rivers_west_norway.dat"),
  "--listen", "127.0.0.2"]);
let browser;
let status = 0;
try {
  const port = new URL(await address).port;
  const tablet = `http://127.0.0.2:${port}/`;
  for (let i = 0; i < 100 && pairingLinks().length === 0; i++) await new Promise((r) => setTimeout(r, 100));
  const [link] = pairingLinks();
  if (!link || !link.startsWith(`${tablet}pair?code=`)) fail(`no pairing link for ${tablet}: ${pairingLinks()}`);
  console.log(`pairing link: ${link}`);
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

  // Paired by the link: the cookie is set and the cockpit shows.
  const paired = await browser.newContext({ viewport: { width: 1400, height: 720 } });
  const page = await paired.newPage();
  page.on("pageerror", (error) => console.log("page error:", error.message));
  const opened = await page.goto(link);
  if (opened.status() !== 200 || page.url() !== tablet) fail(`the pairing link gave ${opened.status()} at ${page.url()}`);
  const [cookie] = await paired.cookies();
  console.log(`session cookie: ${cookie.name}, httpOnly ${cookie.httpOnly}, sameSite ${cookie.sameSite}`);
  if (!cookie.httpOnly || cookie.sameSite !== "Strict") fail("the session cookie is not HttpOnly and SameSite=Strict");
  await page.waitForFunction(() => window.cockpitStats && window.cockpitStats.fps > 0, null, { timeout: 20000 });

  // A key pressed on the tablet: the frame and the range read-out change.
  const range = await waitText(page, "range", (t) => t !== "-", "a range read-out");
  const zones = await (await page.request.get(`${tablet}api/zones`)).json();
  const zoomIn = zones.zones.find((z) => z.name === "zoom-in");
  const box = await page.locator("#screen").boundingBox();
  const pixels = () => page.evaluate(() =>
    Array.from(document.getElementById("screen").getContext("2d").getImageData(0, 0, 220, 150).data).join(","));
  await page.evaluate(() => fetch("/api/sim", { method: "POST", headers: { "Content-Type": "application/json" },
                                               body: JSON.stringify({ paused: true }) }));
  await page.waitForTimeout(500); // the last frame before the pause has arrived
  const before = await pixels();
  await page.mouse.click(box.x + (zoomIn.x + 0.5) * box.width / 220, box.y + (zoomIn.y + 0.5) * box.height / 150);
  const zoomed = await waitText(page, "range", (t) => t !== "-" && t !== range, "the range after zoom-in on the tablet");
  await page.waitForTimeout(500);
  const after = await pixels();
  console.log(`tablet: range ${range} -> ${zoomed}; frame ${before === after ? "unchanged" : "changed"} (paused)`);
  if (before === after) fail("the frame did not change after the key press on the tablet");

  // The link has paired its device: it pairs no other, and the next device's link is printed.
  const reused = await strangerPage.goto(link);
  if (reused.status() !== 401) fail(`the used link paired again (${reused.status()})`);
  const links = pairingLinks();
  console.log(`links printed: ${links.length}, the newest ${links.at(-1)}`);
  if (links.length < 2 || links.at(-1) === link) fail("no new pairing link after pairing");

  mkdirSync(artefacts, { recursive: true });
  const shot = path.join(artefacts, "tablet.png");
  await page.screenshot({ path: shot });
  console.log(`screenshot: ${shot}`);
  console.log("tablet browser test passed");
} catch (error) {
  console.log("FAILED: " + error.message);
  status = 1;
} finally {
  if (browser) await browser.close();
  server.kill("SIGTERM");
}
process.exit(status);

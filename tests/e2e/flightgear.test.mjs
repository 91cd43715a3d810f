// The cockpit following a real FlightGear, in a real browser. Starts FlightGear headless near Honolulu
// (scripts/flightgear-headless: the UFO flying east at 3,000 ft), `vemi-bench serve --follow` on the
// Oahu scenario, FlightGear named by host name (localhost, through the system's resolver), and Chromium
// on its page; then checks what a pilot would: the bench's position against
// FlightGear's own (read through its web server at the same moment), the nearest-airport line naming
// an airport of Oahu, a NAV frequency set in FlightGear reaching the instrument's VOR read-out, the
// screenshot (kept as a test artefact), `vemi-bench fly --follow`, and FlightGear stopped: the page says
// "no simulator data (N s ago)", the aircraft holds, and fly --follow fails. The update rate is printed,
// not judged: it is a figure of the machine. Exit status 77 (a skip for ctest) when Chromium,
// playwright-core or FlightGear is missing or FlightGear does not start.
//   VEMI_BENCH=... VEMI_SOURCE_DIR=. VEMI_ARTEFACTS=out VEMI_FLIGHTGEAR_HOME=dir node flightgear.test.mjs
import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { gunzipSync } from "node:zlib";
import * as fg from "./flightgear.mjs";
import { Skip, browserOrSkip, fail, launchBrowser, startCockpit, waitText } from "./harness.mjs";

const { sleep } = fg;
// FlightGear listens on 127.0.0.1 (the script's default); the bench finds it by the name localhost.
const host = "127.0.0.1";
const property = (httpPort, name) => fg.property(host, httpPort, name);
const setProperty = (propsPort, name, value) => fg.setProperty(host, propsPort, name, value);
const flightGearRoute = (httpPort) => fg.flightGearRoute(host, httpPort);

const bench = process.env.VEMI_BENCH;
const source = process.env.VEMI_SOURCE_DIR;
const artefacts = process.env.VEMI_ARTEFACTS ?? ".";
const chromium = await browserOrSkip();
const scenario = path.join(source, "bench/scenarios/follow-oahu.json");
// FlightGear starts on this route: PHNL HNL MYPT CKH PHOG, HNL's position in the file a little off.
const route = path.join(source, "bench/live/tests/phnl_phog_route.xml");

// Oahu, generously: every airport of the navdata extract inside this box is one of the island's.
const Oahu = { south: 21.2, north: 21.75, west: -158.3, east: -157.6 };
const oahuAirports = new Set(
  gunzipSync(readFileSync(path.join(source, "bench/data/navdata.txt.gz"))).toString().split("\n")
    .map((line) => line.split(" "))
    .filter((f) => f[0] === "A" && +f[2] > Oahu.south && +f[2] < Oahu.north && +f[3] > Oahu.west && +f[3] < Oahu.east)
    .map((f) => f[1]));

// The instrument's plan against FlightGear's route: idents in order, positions within 0.001 degrees.
function samePlan(plan, route) {
  return plan.length === route.length && plan.every((w, i) => (w.ident ?? w.name) === route[i].ident &&
    Math.abs(w.lat - route[i].lat) <= 0.001 && Math.abs(w.lon - route[i].lon) <= 0.001);
}

// fly --follow for some seconds (more arguments: --record FILE), or fly a scenario file on its own.
function fly(propsPort, seconds, ...more) {
  const args = propsPort ? [scenario, "--follow", `flightgear:${propsPort}`, "--seconds", String(seconds), ...more] : more;
  const run = spawnSync(bench, ["fly", ...args, "--json"], { encoding: "utf8", timeout: 60000 });
  let report = null;
  try { report = JSON.parse(run.stdout); } catch {}
  return { status: run.status, report, stderr: run.stderr };
}

const propsPort = await fg.freePort(), httpPort = await fg.freePort();
const flightGear = fg.startFlightGear(source, host, propsPort, httpPort, `--flight-plan=${route}`);
const coast = path.join(source, "data/world_coast.dat"), rivers = path.join(source, "data/rivers.dat");
const mapFiles = existsSync(coast) && existsSync(rivers) ? ["--coast", coast, "--rivers", rivers] : [];
if (mapFiles.length === 0) console.log("no data/world_coast.dat here: the screenshot shows no coast of Oahu");
const { server, address } = startCockpit(bench, [scenario, "--follow", `flightgear://localhost:${propsPort}`, ...mapFiles]);
const profile = mkdtempSync(path.join(tmpdir(), "vemi-chromium-"));
let context;
let status = 0;
try {
  const url = await address;
  const state = async () => (await fetch(url + "api/state")).json();

  // Ready: the bench receives FlightGear's aircraft, flying (its first start builds a navigation cache).
  const startedAt = Date.now();
  let ready = null;
  while (Date.now() - startedAt < 180000 && !ready) {
    if (await Promise.race([flightGear.exited.then(() => true), sleep(500).then(() => false)])) break;
    const s = await state();
    if (s.simulator.receiving && s.aircraft.speed_kt > 100) ready = s;
  }
  if (!ready) {
    console.log(`SKIP: FlightGear did not fly within 180 s (scripts/flightgear-headless: ${flightGear.exitCode() ?? "running"}): ${(await state()).simulator.line}; ` +
                `its output ends: ${flightGear.output().slice(-400)}`);
    status = Skip;
    throw null;
  }
  console.log(`FlightGear followed after ${((Date.now() - startedAt) / 1000).toFixed(1)} s`);

  // Updates a second, counted from one update to another (a simulator that hitches answers the
  // batches asked meanwhile together, so a count over a fixed time could be off by a few).
  const updateAt = async () => {
    const s = await state();
    return { updates: s.simulator.updates, at: performance.now() / 1000 - s.simulator.seconds_since_update };
  };
  const before = await updateAt();
  await sleep(5000);
  const after = await updateAt();
  const rate = (after.updates - before.updates) / (after.at - before.at);
  console.log(`updates per second: ${rate.toFixed(2)}`);
  if (!(after.updates > before.updates)) fail("no updates in 5 s");

  // Position against FlightGear's own, read just after the bench's: within 0.001 degrees plus what
  // the aircraft flies from the sample's moment to the end of the reading.
  let worst = 0;
  const ages = [];
  for (let i = 0; i < 10; i++) {
    const asked = performance.now();
    const s = await state();
    const lat = await property(httpPort, "/position/latitude-deg");
    const lon = await property(httpPort, "/position/longitude-deg");
    const seconds = s.simulator.seconds_since_update + (performance.now() - asked) / 1000 + 1 / s.fps;
    const flownDeg = s.aircraft.speed_kt * seconds / 3600 / 60 / Math.cos(lat * Math.PI / 180);
    const error = Math.max(Math.abs(lat - s.aircraft.lat), Math.abs(lon - s.aircraft.lon));
    worst = Math.max(worst, error);
    ages.push(s.simulator.seconds_since_update);
    if (error > 0.001 + flownDeg) fail(`position ${s.aircraft.lat} ${s.aircraft.lon} against FlightGear's ${lat} ${lon}`);
    await sleep(150);
  }
  ages.sort((a, b) => a - b);
  console.log(`largest position difference: ${worst.toFixed(6)} degrees; sample age when drawn: median ` +
              `${(1000 * ages[5]).toFixed(0)} ms, max ${(1000 * ages[9]).toFixed(0)} ms`);

  // FlightGear's route is the instrument's plan, and the page says where the plan came from; a route
  // edited in FlightGear (a waypoint removed through its route manager's input) follows.
  const fgRoute = await flightGearRoute(httpPort);
  if (fgRoute.map((w) => w.ident).join(" ") !== "PHNL HNL MYPT CKH PHOG") fail(`FlightGear's route: ${JSON.stringify(fgRoute)}`);
  const routed = await state();
  if (!samePlan(routed.plan, fgRoute) || routed.plan_source !== "from FlightGear's route")
    fail(`the plan ${JSON.stringify(routed.plan)} (${routed.plan_source}) against FlightGear's route ${JSON.stringify(fgRoute)}`);
  const editedAt = performance.now();
  await setProperty(propsPort, "/autopilot/route-manager/input", "@DELETE2");
  let edited = null;
  while (!edited && performance.now() - editedAt < 30000) {
    const s = await state();
    if (s.plan.length === 4) edited = s;
    else await sleep(20);
  }
  if (!edited || !samePlan(edited.plan, await flightGearRoute(httpPort))) fail(`the edited route: ${JSON.stringify(edited?.plan)}`);
  console.log(`a route edited in FlightGear flown after ${((performance.now() - editedAt) / 1000).toFixed(2)} s: ` +
              edited.plan.map((w) => w.name).join(" "));

  // The page: the simulator line, then the nearest airport on Oahu.
  context = await launchBrowser(chromium, profile);
  const page = await context.newPage();
  page.on("pageerror", (error) => console.log("page error:", error.message));
  await page.goto(url);
  await waitText(page, "simulator", (t) => t.startsWith("following FlightGear"), "the simulator line");
  // Found by name: the page says which host, port and address.
  const named = `FlightGear at localhost:${propsPort} (127.0.0.1)`;
  if ((await state()).simulator.source !== named) fail(`the source: ${(await state()).simulator.source}`);
  await waitText(page, "aircraftLegend", (t) => t.includes(named), "the host, port and address on the page");
  const nearest = await waitText(page, "nearest", (t) => oahuAirports.has(t.split(" ")[0]),
                                 "an airport of Oahu in the nearest-airport line", 200);
  console.log(`nearest airport: ${nearest}`);

  // NAV1 tuned in FlightGear to the Honolulu VORTAC: the instrument's VOR read-out shows it.
  await setProperty(propsPort, "/instrumentation/nav[0]/frequencies/selected-mhz", "114.8");
  const vor = await waitText(page, "vor", (t) => t.startsWith("114.80"), "the VOR read-out after NAV1 set in FlightGear");
  const nav = await waitText(page, "nav", (t) => t.includes("HNL"), "the NAV receiver");
  console.log(`instrument's VOR read-out: ${vor}; NAV: ${nav}`);
  const planLine = await waitText(page, "plan", (t) => t.endsWith("(from FlightGear's route)"), "the Plan read-out");
  console.log(`Plan read-out: ${planLine}`);

  await page.waitForTimeout(1500);
  mkdirSync(artefacts, { recursive: true });
  const shot = path.join(artefacts, "cockpit-flightgear.png");
  await page.screenshot({ path: shot });
  console.log(`screenshot: ${shot}`);

  // fly --follow: a few seconds of FlightGear's flight, reported.
  const flown = fly(propsPort, 3);
  if (flown.status !== 0 || !flown.report) fail(`fly --follow ended ${flown.status}: ${flown.stderr}`);
  console.log(`fly --follow: ${flown.report.simulator.updates} updates in 3 s, ` +
              `ended at ${flown.report.position.lat.toFixed(4)} ${flown.report.position.lon.toFixed(4)}`);
  if (flown.report.simulator.updates < 1) fail("fly --follow took no update");
  if (!samePlan(flown.report.plan, await flightGearRoute(httpPort))) fail(`fly's plan: ${JSON.stringify(flown.report.plan)}`);

  // Ten seconds recorded, then replayed without FlightGear: the same end and plan.
  const recording = path.join(profile, "recorded.json");
  const live = fly(propsPort, 10, "--record", recording);
  const replayed = fly(0, 0, recording);
  if (live.status !== 0 || replayed.status !== 0) fail(`record ${live.status}, replay ${replayed.status}: ${live.stderr} ${replayed.stderr}`);
  const apart = Math.max(Math.abs(live.report.position.lat - replayed.report.position.lat),
                         Math.abs(live.report.position.lon - replayed.report.position.lon));
  console.log(`10 s recorded (${readFileSync(recording).length} bytes) and replayed: ends ${apart.toFixed(7)} degrees apart`);
  if (apart > 0.01 || JSON.stringify(live.report.plan) !== JSON.stringify(replayed.report.plan)) fail("the replay differs");

  // FlightGear stops: the page says so, the aircraft holds, the bench keeps serving.
  await flightGear.stop();
  const lost = await waitText(page, "simulator", (t) => /^no simulator data \(\d+ s ago\)/.test(t),
                              "no simulator data after FlightGear stopped", 100);
  const held = await state();
  await sleep(1500);
  const later = await state();
  if (later.aircraft.lat !== held.aircraft.lat || later.aircraft.lon !== held.aircraft.lon) fail("the aircraft moved on");
  if (later.frame <= held.frame) fail("the cockpit stopped drawing");
  console.log(`after FlightGear stopped: ${lost}`);
  const orphan = fly(propsPort, 1);
  if (orphan.status === 0 || !orphan.stderr.includes("no data from FlightGear")) fail(`fly --follow without FlightGear: ${orphan.status} ${orphan.stderr}`);
  console.log("flightgear browser test passed");
} catch (error) {
  if (error !== null) {
    console.log("FAILED: " + error.message);
    status = 1;
  }
} finally {
  if (context) await context.close();
  server.kill("SIGTERM");
  await flightGear.stop();
  rmSync(profile, { recursive: true, force: true });
}
process.exit(status);

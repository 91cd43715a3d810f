// A long flight beside a real FlightGear, run by hand (not part of ctest): `vemi-bench serve --follow`
// follows FlightGear (listening on 127.0.0.3) for VEMI_SOAK_SECONDS (default 330) while FlightGear's
// route is edited every 30 s, and FlightGear is stopped and started again half-way. Prints figures:
// the share of the cockpit's polls that were receiving, how long after FlightGear answered again the
// cockpit followed it, each route edit's arrival, and the server's resident memory over the flight.
// Fails (exit 1) when the cockpit stops following for good, a route edit never arrives, or no
// reconnection comes within 60 s of FlightGear answering again. VEMI_LIBRARY names the instrument
// library when the build's own is not staged yet.
//   VEMI_BENCH=build/default/bench/vemi-bench VEMI_SOURCE_DIR=. VEMI_FLIGHTGEAR_HOME=build/default/flightgear-home \
//     node tests/e2e/flightgear-soak.mjs
import { readFileSync } from "node:fs";
import net from "node:net";
import path from "node:path";
import * as fg from "./flightgear.mjs";
import { startCockpit } from "./harness.mjs";

const bench = process.env.VEMI_BENCH;
const source = process.env.VEMI_SOURCE_DIR;
const seconds = Number(process.env.VEMI_SOAK_SECONDS ?? 330);
const host = "127.0.0.3";
const scenario = path.join(source, "bench/scenarios/follow-oahu.json");
const routeFile = path.join(source, "bench/live/tests/phnl_phog_route.xml");
const { sleep } = fg;

const residentKb = (pid) => Number(readFileSync(`/proc/${pid}/status`, "utf8").match(/VmRSS:\s+(\d+)/)[1]);

// Whether FlightGear's property server answers now: every property the link asks for a sample (its
// position, speed, variation, radios) with a number. While it starts it takes connections and answers
// its position long before its flight model gives a ground speed.
const sampleProperties = ["/position/latitude-deg", "/position/longitude-deg", "/position/altitude-ft",
  "/orientation/heading-deg", "/velocities/groundspeed-kt", "/environment/magnetic-variation-deg",
  "/instrumentation/nav[0]/frequencies/selected-mhz", "/instrumentation/adf[0]/frequencies/selected-khz"];
function answers(port) {
  return new Promise((resolve) => {
    const socket = net.connect(port, host, () =>
      socket.write("data\r\n" + sampleProperties.map((p) => `get ${p}\r\n`).join("")));
    let text = "";
    const done = (answer) => { socket.destroy(); resolve(answer); };
    socket.on("data", (chunk) => {
      text += chunk;
      const lines = text.split("\n");
      if (lines.length > sampleProperties.length)
        done(lines.slice(0, sampleProperties.length).every((line) => line.trim() !== "" && Number.isFinite(Number(line))));
    });
    socket.on("error", () => done(false));
    setTimeout(() => done(false), 1000);
  });
}

async function waitFor(what, limitMs, check) {
  const started = performance.now();
  while (performance.now() - started < limitMs) {
    const result = await check();
    if (result) return (performance.now() - started) / 1000;
    await sleep(100);
  }
  throw new Error(`${what}: not within ${limitMs / 1000} s`);
}

const propsPort = await fg.freePort(host), httpPort = await fg.freePort(host);
let flightGear = fg.startFlightGear(source, host, propsPort, httpPort, `--flight-plan=${routeFile}`);
const library = process.env.VEMI_LIBRARY ? ["--library", process.env.VEMI_LIBRARY] : [];
const { server, address } = startCockpit(bench, [scenario, "--follow", `flightgear://${host}:${propsPort}`, ...library]);
let status = 0;
try {
  const url = await address;
  const state = async () => (await fetch(url + "api/state")).json();
  const ready = await waitFor("FlightGear followed", 180000, async () => (await state()).simulator.receiving);
  console.log(`FlightGear followed after ${ready.toFixed(1)} s`);
  await sleep(10000); // warm-up before the first memory figure
  const memory = [[0, residentKb(server.pid)]];
  const started = performance.now();
  const elapsed = () => (performance.now() - started) / 1000;
  let polls = 0, receiving = 0, nextEdit = 30, nextMemory = 30, restarted = false, deleting = true;
  while (elapsed() < seconds) {
    const s = await state();
    polls++;
    if (s.simulator.receiving) receiving++;
    if (elapsed() >= nextMemory) {
      memory.push([Math.round(elapsed()), residentKb(server.pid)]);
      nextMemory += 30;
    }
    if (!restarted && elapsed() >= seconds / 2) {
      restarted = true;
      const before = s.simulator.connections;
      await flightGear.stop();
      console.log(`${elapsed().toFixed(0)} s: FlightGear stopped`);
      flightGear = fg.startFlightGear(source, host, propsPort, httpPort, `--flight-plan=${routeFile}`);
      const answered = await waitFor("FlightGear answering again", 180000, () => answers(propsPort));
      const followed = await waitFor("the cockpit following again", 60000, async () => {
        const again = await state();
        return again.simulator.connections > before && again.simulator.receiving;
      });
      console.log(`${elapsed().toFixed(0)} s: FlightGear answered again ${answered.toFixed(1)} s after its start; ` +
                  `the cockpit followed it ${followed.toFixed(2)} s after that`);
      nextEdit = elapsed() + 10;
    } else if (elapsed() >= nextEdit) {
      // Alternately a waypoint removed and put back: the plan's length says it arrived.
      const length = s.plan.length;
      await fg.setProperty(host, propsPort, "/autopilot/route-manager/input", deleting ? "@DELETE2" : "@INSERT2:HNL");
      const took = await waitFor("a route edit", 30000, async () => (await state()).plan.length !== length);
      console.log(`${elapsed().toFixed(0)} s: route edit (${deleting ? "a waypoint removed" : "HNL put back"}) ` +
                  `flown after ${took.toFixed(2)} s`);
      deleting = !deleting;
      nextEdit += 30;
    }
    await sleep(200);
  }
  const end = await state();
  memory.push([Math.round(elapsed()), residentKb(server.pid)]);
  console.log(`${seconds} s followed: receiving in ${(100 * receiving / polls).toFixed(1)} % of ${polls} polls ` +
              `(outside the restart); ${end.simulator.updates} updates, ${end.simulator.connections} ` +
              `connections, ${end.simulator.bad_answers} answers ignored; ${end.simulator.line}`);
  console.log("server resident memory (s: kB): " + memory.map(([t, kb]) => `${t}: ${kb}`).join(", "));
  if (!end.simulator.receiving) throw new Error("not following at the end");
} catch (error) {
  console.log("FAILED: " + error.message);
  status = 1;
} finally {
  server.kill("SIGTERM");
  await flightGear.stop();
}
process.exit(status);

// A real FlightGear for the browser test and the long flight: started by scripts/flightgear-headless
// (the UFO flying east from Honolulu), its properties read through its web server and set through its
// property server, as a knob turned in its cockpit would.
import { spawn } from "node:child_process";
import { mkdirSync } from "node:fs";
import net from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export function freePort(host = "127.0.0.1") {
  return new Promise((resolve) => {
    const probe = net.createServer().listen(0, host, () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

// FlightGear listening on `host` alone, in a process group of its own (so that Xvfb and the session
// bus stop with it); `options` are more of FlightGear's own.
export function startFlightGear(source, host, propsPort, httpPort, options = "") {
  const home = process.env.VEMI_FLIGHTGEAR_HOME ?? path.join(tmpdir(), "vemi-flightgear-home");
  mkdirSync(home, { recursive: true });
  const child = spawn(path.join(source, "scripts/flightgear-headless"), [String(propsPort), String(httpPort), host],
                      { detached: true, stdio: ["ignore", "ignore", "pipe"],
                        env: { ...process.env, FG_HOME: home, FLIGHTGEAR_OPTIONS: options } });
  let output = "";
  child.stderr.on("data", (chunk) => { output = (output + chunk).slice(-4000); });
  let exitCode = null;
  const exited = new Promise((resolve) => child.on("exit", (code) => { exitCode = code; resolve(code); }));
  return {
    exited, output: () => output, exitCode: () => exitCode,
    stop: async () => {
      try { process.kill(-child.pid, "SIGTERM"); } catch { return; }
      if (await Promise.race([exited.then(() => true), sleep(10000).then(() => false)])) return;
      try { process.kill(-child.pid, "SIGKILL"); } catch {}
    },
  };
}

// A property as FlightGear's web server gives it.
export async function property(host, httpPort, name) {
  const answer = await fetch(`http://${host}:${httpPort}/json${name}`);
  return (await answer.json()).value;
}

// Sets a property through FlightGear's property server.
export function setProperty(host, propsPort, name, value) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(propsPort, host, () => socket.end(`set ${name} ${value}\r\nquit\r\n`));
    socket.on("data", () => {});
    socket.on("close", resolve);
    socket.on("error", reject);
  });
}

// The route manager's route as FlightGear's web server gives it.
export async function flightGearRoute(host, httpPort) {
  const waypoints = [];
  const count = await property(host, httpPort, "/autopilot/route-manager/route/num");
  for (let i = 0; i < count; i++) {
    const wp = `/autopilot/route-manager/route/wp[${i}]/`;
    waypoints.push({ ident: await property(host, httpPort, wp + "id"), lat: await property(host, httpPort, wp + "latitude-deg"),
                     lon: await property(host, httpPort, wp + "longitude-deg") });
  }
  return waypoints;
}

// What the browser tests share: Debian's Chromium through playwright-core (never a downloaded browser),
// `vemi-bench serve` started on a free port, and waiting for a read-out of the page.
import { spawn } from "node:child_process";
import { existsSync } from "node:fs";

export const Chromium = "/usr/bin/chromium";
export const Skip = 77;

export function fail(message) {
  throw new Error(message);
}

// playwright-core's chromium, or exits with Skip when Chromium or the package is missing.
export async function browserOrSkip() {
  if (!existsSync(Chromium)) {
    console.log(`SKIP: ${Chromium} is not installed (apt-get install chromium)`);
    process.exit(Skip);
  }
  try {
    return (await import("playwright-core")).chromium;
  } catch {
    console.log("SKIP: playwright-core is not installed (npm ci in tests/e2e)");
    process.exit(Skip);
  }
}

export const ChromiumArgs = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
                             "--disable-component-update", "--no-first-run", "--disable-sync"];

// A fresh profile directory (Playwright passes it as --user-data-dir).
export function launchBrowser(chromium, profile) {
  return chromium.launchPersistentContext(profile, {
    executablePath: Chromium,
    headless: true,
    viewport: { width: 1400, height: 720 },
    args: ChromiumArgs,
  });
}

// `vemi-bench serve ARGS --port 0` (with `env` added to the environment); `address` resolves to the
// page's address once it says where it listens; `pairingLinks()` gives the pairing links it has printed
// so far (with --listen), oldest first.
export function startCockpit(bench, args, env = {}) {
  const server = spawn(bench, ["serve", ...args, "--port", "0"],
                       { stdio: ["ignore", "ignore", "pipe"], env: { ...process.env, ...env } });
  let output = "";
  const address = new Promise((resolve, reject) => {
    server.stderr.on("data", (chunk) => {
      output += chunk;
      const found = output.match(/http:\/\/127\.0\.0\.1:\d+\//);
      if (found) resolve(found[0]);
    });
    server.on("exit", (code) => reject(new Error(`vemi-bench serve ended (${code}): ${output}`)));
    setTimeout(() => reject(new Error("vemi-bench serve did not start in 60 s: " + output)), 60000);
  });
  const pairingLinks = () => [...output.matchAll(/http:\/\/\S+\/pair\?code=\w+/g)].map((m) => m[0]);
  return { server, address, pairingLinks };
}

// Waits up to `tries` tenths of a second for the element's text to satisfy the predicate.
export async function waitText(page, id, predicate, what, tries = 100) {
  const read = () => page.locator("#" + id).textContent();
  for (let i = 0; i < tries; i++) {
    const text = await read();
    if (predicate(text)) return text;
    await page.waitForTimeout(100);
  }
  fail(`${what}: #${id} shows "${await read()}"`);
}

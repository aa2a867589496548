// Start-up benchmark: for larkspan and for a bare WebKitGTK view (the
// reference, measured in the same run), the time from the process's start to
// the page's load event, and the resident memory of the program and its
// WebKit helper processes once the page has loaded. Several runs each,
// alternating, printed as median and spread, with the ratio to the reference.
//   WEBDRIVER_URL=… node startup.mjs <larkspan> <bare view> [runs]
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync, writeFileSync, chmodSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { WebDriver, waitFor } from "../../tests/e2e/webdriver.mjs";

const [larkspan, bare, runsArg] = process.argv.slice(2);
const runs = Number(runsArg ?? 6);
const work = mkdtempSync(join(tmpdir(), "lk-bench-"));
const ticksPerSecond = Number(execFileSync("getconf", ["CLK_TCK"]).toString());
const bootSeconds = Number(/btime (\d+)/.exec(readFileSync("/proc/stat", "utf8"))[1]);

// A wrapper that records the program's pid and then becomes the program.
function wrapper(name, binary) {
  const path = join(work, `${name}.sh`);
  writeFileSync(path, `#!/bin/sh\necho $$ > "${work}/${name}.pid"\nexec "${binary}" "$@"\n`);
  chmodSync(path, 0o755);
  return path;
}

function stat(pid) {
  const text = readFileSync(`/proc/${pid}/stat`, "utf8");
  return text.slice(text.lastIndexOf(")") + 2).split(" "); // fields from the 3rd on
}

// The process's start in epoch milliseconds (clock-tick resolution).
function startedAtMs(pid) {
  return (bootSeconds + Number(stat(pid)[19]) / ticksPerSecond) * 1000;
}

function descendants(root) {
  const children = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const fields = stat(entry);
      if (fields[0] === "Z") continue; // zombies hold no memory
      const parent = fields[1];
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(entry);
    } catch {
      // The process ended while we looked.
    }
  }
  const out = [String(root)];
  for (let i = 0; i < out.length; ++i) out.push(...(children.get(out[i]) ?? []));
  return out;
}

function memoryMb(root) {
  let rss = 0;
  let pss = 0;
  for (const pid of descendants(root)) {
    try {
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
      rss += Number(/^Rss:\s+(\d+)/m.exec(rollup)[1]);
      pss += Number(/^Pss:\s+(\d+)/m.exec(rollup)[1]);
    } catch {
      // Gone, or a kernel thread.
    }
  }
  return { rss: rss / 1024, pss: pss / 1024 };
}

async function measure(name, binary, args, loaded) {
  const driver = new WebDriver(process.env.WEBDRIVER_URL);
  await driver.start(wrapper(name, binary), args);
  await waitFor(() => driver.execute(loaded).catch(() => false), 30000, `${name} to load`);
  const pid = Number(readFileSync(join(work, `${name}.pid`), "utf8"));
  const loadEnd = await driver.execute(
    // Pages of a custom scheme have no navigation entry; the older timing
    // record has the same instant in epoch milliseconds.
    `const nav = performance.getEntriesByType("navigation")[0];
     return nav ? performance.timeOrigin + nav.loadEventEnd : performance.timing.loadEventEnd;`,
  );
  const memory = memoryMb(pid);
  const startupMs = loadEnd - startedAtMs(pid);
  await driver.quit();
  return { startupMs, ...memory };
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const m = Math.floor(s.length / 2);
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};

const subjects = [
  {
    name: "larkspan",
    binary: larkspan,
    args: ["--automation"],
    loaded: `return document.readyState === "complete" && !!document.querySelector("#root h1");`,
  },
  { name: "bare-view", binary: bare, args: [], loaded: `return document.readyState === "complete" && document.title === "bare";` },
];
const results = Object.fromEntries(subjects.map((s) => [s.name, []]));
for (let run = 0; run < runs; ++run) {
  for (const s of subjects) results[s.name].push(await measure(s.name, s.binary, s.args, s.loaded));
}

const fmt = (xs, unit) =>
  `median ${median(xs).toFixed(0)} ${unit} (min ${Math.min(...xs).toFixed(0)}, max ${Math.max(...xs).toFixed(0)})`;
console.log(`start-up benchmark, ${runs} runs each, alternating; memory after the load event`);
for (const key of ["startupMs", "rss", "pss"]) {
  const label = { startupMs: "start → load", rss: "RSS, all processes", pss: "PSS, all processes" }[key];
  const unit = key === "startupMs" ? "ms" : "MB";
  const ours = results["larkspan"].map((r) => r[key]);
  const ref = results["bare-view"].map((r) => r[key]);
  console.log(`${label}:`);
  console.log(`  larkspan   ${fmt(ours, unit)}`);
  console.log(`  bare view  ${fmt(ref, unit)}`);
  console.log(`  ratio of medians larkspan / bare view: ${(median(ours) / median(ref)).toFixed(2)}`);
}

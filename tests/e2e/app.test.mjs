// The real application under Xvfb, started by WebKitWebDriver with
// --automation: window, page, command answers through the page's bridge, and
// a clean exit when the window closes. Run by run-e2e.sh.
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import { after, before, test } from "node:test";
import { WebDriver, waitFor } from "./webdriver.mjs";

const driver = new WebDriver(process.env.WEBDRIVER_URL);
const binary = process.env.LARKSPAN_BINARY;
const statusFile = process.env.LARKSPAN_STATUS_FILE;

// Calls a command the way the front end's bridge does and reports whether it
// resolved or was rejected, and with what.
const INVOKE = `
  const [cmd, args, done] = arguments;
  window.webkit.messageHandlers.larkspan.postMessage(JSON.stringify({ cmd, args })).then(
    (reply) => {
      const envelope = JSON.parse(reply);
      done(envelope.ok ? { resolved: envelope.value } : { rejected: envelope.error });
    },
    (error) => done({ failed: String(error) }),
  );`;

const invoke = (cmd, args = {}) => driver.executeAsync(INVOKE, [cmd, args]);

before(async () => {
  await driver.start(binary, ["--automation"]);
  // The first probes may run in the document that is being replaced.
  await waitFor(
    () =>
      driver
        .execute(`return document.readyState === "complete" && document.querySelector("#root h1")?.textContent;`)
        .catch(() => false),
    60000,
    "the page to load",
  );
});

after(async () => {
  await driver.quit().catch(() => {});
});

test("the window is titled larkspan and opens at 1280 x 800", async () => {
  assert.equal(await driver.title(), "larkspan");
  const rect = await driver.windowRect();
  assert.equal(rect.width, 1280);
  assert.equal(rect.height, 800);
});

test("the page shows the title on the theme's background", async () => {
  const look = await driver.execute(
    `return { background: getComputedStyle(document.body).backgroundColor, heading: document.querySelector("#root h1").textContent, lang: document.documentElement.lang };`,
  );
  assert.deepEqual(look, { background: "rgb(22, 41, 78)", heading: "larkspan", lang: "en" });
});

test("the app's scheme serves the built files by type, and the start page for unknown paths", async () => {
  const served = await driver.executeAsync(`
    const done = arguments[0];
    const get = (path) => fetch(path).then(async (r) => [path, r.status, r.headers.get("content-type"), (await r.text()).slice(0, 15)]);
    const script = document.querySelector("script[type=module]").getAttribute("src");
    const style = document.querySelector("link[rel=stylesheet]").getAttribute("href");
    Promise.all(["/", "/index.html", "/settings", "/assets/missing.js", script, style].map(get)).then(
      (rows) => done(rows.map(([path, status, type, start]) => [path === script ? "script" : path === style ? "style" : path, status, type, start.startsWith("<!doctype html>")])),
      (error) => done(String(error)),
    );`);
  assert.deepEqual(served, [
    ["/", 200, "text/html", true],
    ["/index.html", 200, "text/html", true],
    ["/settings", 200, "text/html", true],
    ["/assets/missing.js", 200, "text/html", true],
    ["script", 200, "text/javascript", false],
    ["style", 200, "text/css", false],
  ]);
});

test("command answers arrive as resolved values or plain error texts", async () => {
  const cases = [
    ["no_such_command", {}, { rejected: "Command no_such_command not found" }],
    ["Open_external", { url: "https://x" }, { rejected: "Command Open_external not found" }],
    ["open_external", { url: "ftp://x" }, { rejected: "only http(s) URLs can be opened" }],
    ["open_external", {}, { rejected: "invalid args `url` for command `open_external`: command open_external missing required key url" }],
    ["plugin:notification|is_permission_granted", {}, { resolved: true }],
    ["plugin:notification|request_permission", {}, { resolved: "granted" }],
    ["plugin:window|set_title", { title: "x" }, { rejected: "Command plugin:window|set_title not allowed" }],
    ["plugin:window|toggle_maximize", { label: "other" }, { rejected: "window not found" }],
    // Twice, so the window is as it was for the tests after this one.
    ["plugin:window|toggle_maximize", { label: "main" }, { resolved: null }],
    ["plugin:window|toggle_maximize", { label: "main" }, { resolved: null }],
    ["plugin:window|start_dragging", { label: "main" }, { resolved: null }],
  ];
  for (const [cmd, args, expected] of cases) {
    assert.deepEqual(await invoke(cmd, args), expected, cmd);
  }
});

test("the window cannot be made smaller than 1024 x 640", async () => {
  const rect = await driver.setWindowRect({ width: 800, height: 500 });
  assert.equal(rect.width, 1024);
  assert.equal(rect.height, 640);
});

test("navigation to another origin and new windows are refused", async () => {
  // A refusal leaves no trace but the page staying as it is, so the page is
  // marked, the attempts made, and the mark looked for after a while.
  const result = await driver.executeAsync(`
    const done = arguments[0];
    window.__stillHere = true;
    const opened = window.open("https://example.invalid/popup");
    location.href = "https://example.invalid/";
    setTimeout(() => done({ stillHere: window.__stillHere === true, opened: opened !== null, origin: location.origin }), 500);`);
  assert.deepEqual(result, { stillHere: true, opened: false, origin: "larkspan://localhost" });
});

test("closing the window ends the process with status 0", async () => {
  await driver.quit();
  const status = await waitFor(
    () => readFile(statusFile, "utf8").catch(() => ""),
    15000,
    "the application to exit",
  );
  assert.equal(status.trim(), "0");
});

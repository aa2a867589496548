// Events and answers through the real page: a job's 1,000 events arrive in
// order and before its answer; a 2 MB text full of quotes, backslashes and
// line separators arrives intact as an event payload and as an answer.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { WebDriver, waitFor } from "../../e2e/webdriver.mjs";

const driver = new WebDriver(process.env.WEBDRIVER_URL);

// Records every event, then calls the command; reports what had arrived when
// the answer came.
const CALL = `
  const [cmd, args, done] = arguments;
  const events = [];
  window.__larkspanEvent = (name, payload) => events.push([name, payload]);
  window.webkit.messageHandlers.larkspan.postMessage(JSON.stringify({ cmd, args })).then(
    (reply) => done({ reply: JSON.parse(reply), events }),
    (error) => done({ failed: String(error) }),
  );`;

const call = (cmd, args) => driver.executeAsync(CALL, [cmd, args]);

before(async () => {
  await driver.start(process.env.LARKSPAN_BINARY, []);
  await waitFor(
    () => driver.execute(`return document.readyState === "complete" && location.protocol === "larkspan:";`).catch(() => false),
    60000,
    "the page to load",
  );
});

after(() => driver.quit().catch(() => {}));

test("a job's 1,000 events arrive in order, all before its answer", async () => {
  const { reply, events } = await call("emit_many", { count: 1000 });
  assert.deepEqual(reply, { ok: true, value: 1000 });
  assert.equal(events.length, 1000);
  events.forEach(([name, payload], i) => {
    assert.equal(name, "numbered");
    assert.deepEqual(JSON.parse(payload), { n: i });
  });
});

// Builds the text inside the page and compares there, so only the verdict
// crosses WebDriver.
const ECHO = `
  const [cmd, seed, done] = arguments;
  let text = seed;
  while (text.length < 2 * 1024 * 1024) text += text;
  const events = [];
  window.__larkspanEvent = (name, payload) => events.push([name, payload]);
  window.webkit.messageHandlers.larkspan.postMessage(JSON.stringify({ cmd, args: { text } })).then(
    (reply) => {
      const envelope = JSON.parse(reply);
      done({
        ok: envelope.ok,
        answerIntact: envelope.value === text,
        eventNames: events.map(([name]) => name),
        payloadIntact: events.length === 1 && JSON.parse(events[0][1]).text === text,
      });
    },
    (error) => done({ failed: String(error) }),
  );`;

test("a 2 MB hostile text arrives intact as payload and as answer", async () => {
  const seed = "\"');alert(1)//\\ \u2028 \u2029 </script> ${x} ` \\u0041 é ✓ 😀";
  for (const cmd of ["echo_sync", "echo_async"]) {
    const verdict = await driver.executeAsync(ECHO, [cmd, seed]);
    assert.deepEqual(verdict, { ok: true, answerIntact: true, eventNames: ["echo"], payloadIntact: true }, cmd);
  }
});

test("an argument error of an async command answers with its text", async () => {
  const { reply, events } = await call("emit_many", { count: -1 });
  assert.deepEqual(reply, {
    ok: false,
    error: "invalid args `count` for command `emit_many`: invalid value: integer `-1`, expected u32",
  });
  assert.deepEqual(events, []);
});

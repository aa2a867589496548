// A small W3C WebDriver client over HTTP (Node's fetch), enough to drive the
// application through WebKitWebDriver.

export class WebDriver {
  constructor(url) {
    this.url = url.replace(/\/$/, "");
    this.session = null;
  }

  async request(method, path, body, timeoutMs = 30000) {
    // Every request has a time-out: a browser that never attaches makes the
    // driver wait without an error.
    const response = await fetch(this.url + path, {
      method,
      headers: { "content-type": "application/json; charset=utf-8" },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(timeoutMs),
    });
    const json = await response.json();
    if (!response.ok) {
      throw new Error(`${method} ${path}: ${response.status} ${JSON.stringify(json.value)}`);
    }
    return json.value;
  }

  sessionPath(path) {
    return `/session/${this.session}${path}`;
  }

  // Starts `binary` with `args` and attaches to its window.
  async start(binary, args) {
    // A loaded two-core machine may take a while to start a browser.
    const value = await this.request(
      "POST",
      "/session",
      { capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary, args } } } },
      90000,
    );
    this.session = value.sessionId;
    return value;
  }

  title() {
    return this.request("GET", this.sessionPath("/title"));
  }

  windowRect() {
    return this.request("GET", this.sessionPath("/window/rect"));
  }

  setWindowRect(rect) {
    return this.request("POST", this.sessionPath("/window/rect"), rect);
  }

  execute(script, args = []) {
    return this.request("POST", this.sessionPath("/execute/sync"), { script, args });
  }

  executeAsync(script, args = []) {
    return this.request("POST", this.sessionPath("/execute/async"), { script, args });
  }

  // Ends the session, which closes the window.
  async quit() {
    if (!this.session) return;
    const path = this.sessionPath("");
    this.session = null;
    await this.request("DELETE", path);
  }
}

// Polls `probe` until it answers something truthy or `timeoutMs` passes.
export async function waitFor(probe, timeoutMs, what) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

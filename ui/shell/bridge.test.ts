import { afterEach, describe, expect, it, vi } from "vitest";
import { hasBridge, invoke, listen, startDragging, toggleMaximize } from "./bridge";

type Reply = (message: { cmd: string; args: Record<string, unknown> }) => unknown;

// A page window whose message handler answers like the back end would.
function installBackEnd(reply: Reply) {
  const sent: { cmd: string; args: Record<string, unknown> }[] = [];
  const win: Record<string, unknown> = {
    webkit: {
      messageHandlers: {
        larkspan: {
          postMessage: async (text: string) => {
            const message = JSON.parse(text);
            sent.push(message);
            return reply(message);
          },
        },
      },
    },
  };
  vi.stubGlobal("window", win);
  const emit = (event: string, payload: string) =>
    (win.__larkspanEvent as (e: string, p: string) => void)(event, payload);
  return { sent, emit };
}

const ok = (value: unknown) => JSON.stringify({ ok: true, value });
const err = (error: string) => JSON.stringify({ ok: false, error });

afterEach(() => vi.unstubAllGlobals());

describe("hasBridge", () => {
  it("is false without a window, without the handler, and true with it", () => {
    expect(hasBridge()).toBe(false);
    vi.stubGlobal("window", {});
    expect(hasBridge()).toBe(false);
    vi.stubGlobal("window", { webkit: { messageHandlers: {} } });
    expect(hasBridge()).toBe(false);
    installBackEnd(() => ok(null));
    expect(hasBridge()).toBe(true);
  });
});

describe("invoke", () => {
  it("rejects with a text when there is no back end", async () => {
    vi.stubGlobal("window", {});
    await expect(invoke("list_profiles")).rejects.toBe("the desktop back end is not available");
  });

  it("sends the command name and its arguments, an empty object when none", async () => {
    const { sent } = installBackEnd(() => ok(null));
    await invoke("list_profiles");
    await invoke("open_external", { url: "https://x/?a=1&b=2" });
    expect(sent).toEqual([
      { cmd: "list_profiles", args: {} },
      { cmd: "open_external", args: { url: "https://x/?a=1&b=2" } },
    ]);
  });

  it.each([
    ["null", null],
    ["a record", { id: "srv-1", port: 22, keyPath: null }],
    ["a list", [1, "two", false]],
    ["hostile text", "\"');alert(1)//\\ \u2028 end"],
  ])("resolves with the answer's value: %s", async (_label, value) => {
    installBackEnd(() => ok(value));
    await expect(invoke("x")).resolves.toEqual(value);
  });

  it.each([
    "Command no_such_command not found",
    "only http(s) URLs can be opened",
    "invalid args `id` for command `load_profile`: command load_profile missing required key id",
  ])("rejects with the error text itself, not an Error: %s", async (text) => {
    installBackEnd(() => err(text));
    const failure = await invoke("x").catch((e: unknown) => e);
    expect(failure).toBe(text);
  });

  it("rejects when the handler answers no envelope", async () => {
    installBackEnd(() => undefined);
    await expect(invoke("ssh_exec")).rejects.toBe("no answer from command ssh_exec");
  });
});

describe("listen", () => {
  it("hands each listener of the event the parsed payload, in order", () => {
    const { emit } = installBackEnd(() => ok(null));
    const got: unknown[] = [];
    const other: unknown[] = [];
    const stop = listen("terminal-output", (p) => got.push(p));
    const stopOther = listen("ai-chunk", (p) => other.push(p));
    const payloads = [{ n: 1 }, { text: "a\"b\\c\u2028d" }, { n: 3 }];
    for (const p of payloads) emit("terminal-output", JSON.stringify(p));
    expect(got).toEqual(payloads);
    expect(other).toEqual([]);
    stop();
    stopOther();
  });

  it("stops delivering after unlisten, leaving other listeners subscribed", () => {
    const { emit } = installBackEnd(() => ok(null));
    const first: unknown[] = [];
    const second: unknown[] = [];
    const stopFirst = listen("install-status", (p) => first.push(p));
    const stopSecond = listen("install-status", (p) => second.push(p));
    emit("install-status", "1");
    stopFirst();
    stopFirst(); // a second call changes nothing
    emit("install-status", "2");
    expect(first).toEqual([1]);
    expect(second).toEqual([1, 2]);
    stopSecond();
    emit("install-status", "3");
    expect(second).toEqual([1, 2]);
  });

  it("keeps delivering to the others when one listener throws", () => {
    const { emit } = installBackEnd(() => ok(null));
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const got: unknown[] = [];
    const stopBad = listen("ai-done", () => {
      throw new Error("view failed");
    });
    const stopGood = listen("ai-done", (p) => got.push(p));
    emit("ai-done", '{"requestId":"r"}');
    expect(got).toEqual([{ requestId: "r" }]);
    expect(error).toHaveBeenCalledOnce();
    stopBad();
    stopGood();
  });
});

describe("window operations", () => {
  it("ask the shell to drag and to toggle maximize window main", async () => {
    const { sent } = installBackEnd(() => ok(null));
    await startDragging();
    await toggleMaximize();
    expect(sent).toEqual([
      { cmd: "plugin:window|start_dragging", args: { label: "main" } },
      { cmd: "plugin:window|toggle_maximize", args: { label: "main" } },
    ]);
  });
});

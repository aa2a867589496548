// The one module that talks to the desktop back end. Commands go out as
// {cmd, args} through the window's script message handler and come back as an
// envelope; events come in as calls of one global function whose arguments are
// the event's name and its JSON text. Without the handler (the page opened in
// an ordinary browser) hasBridge() is false and invoke() rejects.

/** The message handler the back end registers on the page. */
const HANDLER = "larkspan";
/** The global function the back end calls with (event name, JSON text). */
const EVENT_FUNCTION = "__larkspanEvent";

type Envelope = { ok: true; value: unknown } | { ok: false; error: string };

interface MessageHandler {
  postMessage(message: string): Promise<unknown>;
}

interface BridgeWindow {
  webkit?: { messageHandlers?: Record<string, MessageHandler | undefined> };
  [EVENT_FUNCTION]?: (event: string, payload: string) => void;
}

function bridgeWindow(): BridgeWindow | undefined {
  return typeof window === "undefined" ? undefined : (window as unknown as BridgeWindow);
}

function handler(): MessageHandler | undefined {
  return bridgeWindow()?.webkit?.messageHandlers?.[HANDLER];
}

/** True inside the desktop application, false in a browser preview. */
export function hasBridge(): boolean {
  return handler() !== undefined;
}

/**
 * Calls a back-end command. Resolves with its JSON value; rejects with its
 * error text (a plain string), which the views show to the user.
 */
export async function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const target = handler();
  if (!target) throw "the desktop back end is not available";
  const reply = await target.postMessage(JSON.stringify({ cmd, args }));
  if (typeof reply !== "string") throw `no answer from command ${cmd}`;
  const envelope = JSON.parse(reply) as Envelope;
  if (envelope.ok) return envelope.value as T;
  throw envelope.error;
}

type Listener = (payload: unknown) => void;
const listeners = new Map<string, Set<Listener>>();

function deliver(event: string, payload: string): void {
  const set = listeners.get(event);
  if (!set || set.size === 0) return;
  const value: unknown = JSON.parse(payload);
  // A copy, so a listener that unlistens while being called changes nothing
  // for this delivery.
  for (const listener of [...set]) {
    try {
      listener(value);
    } catch (error) {
      console.error(`listener of ${event} failed`, error);
    }
  }
}

/** Subscribes to a back-end event; the returned function unsubscribes. */
export function listen<T = unknown>(event: string, callback: (payload: T) => void): () => void {
  const win = bridgeWindow();
  if (win && win[EVENT_FUNCTION] !== deliver) win[EVENT_FUNCTION] = deliver;
  const listener = callback as Listener;
  let set = listeners.get(event);
  if (!set) {
    set = new Set();
    listeners.set(event, set);
  }
  set.add(listener);
  return () => {
    const current = listeners.get(event);
    if (!current) return;
    current.delete(listener);
    if (current.size === 0) listeners.delete(event);
  };
}

/** Starts moving the window with the pointer (from a mouse-down in the header). */
export function startDragging(): Promise<void> {
  return invoke<void>("plugin:window|start_dragging", { label: "main" });
}

/** Maximizes the window, or restores it when it is maximized. */
export function toggleMaximize(): Promise<void> {
  return invoke<void>("plugin:window|toggle_maximize", { label: "main" });
}

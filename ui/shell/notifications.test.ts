import { afterEach, expect, it, vi } from "vitest";
import { loadNotifications } from "./loadNotifications";

afterEach(() => vi.unstubAllGlobals());

it("asks the shell for permission and sends title and body under options", async () => {
  const sent: unknown[] = [];
  const answers: Record<string, unknown> = {
    "plugin:notification|is_permission_granted": true,
    "plugin:notification|request_permission": "granted",
    "plugin:notification|notify": null,
  };
  vi.stubGlobal("window", {
    webkit: {
      messageHandlers: {
        larkspan: {
          postMessage: async (text: string) => {
            const message = JSON.parse(text);
            sent.push(message);
            return JSON.stringify({ ok: true, value: answers[message.cmd] });
          },
        },
      },
    },
  });
  const notifications = await loadNotifications();
  expect(await notifications.isPermissionGranted()).toBe(true);
  expect(await notifications.requestPermission()).toBe("granted");
  await notifications.sendNotification("Install finished", "nginx on web-1");
  await notifications.sendNotification("Done");
  expect(sent).toEqual([
    { cmd: "plugin:notification|is_permission_granted", args: {} },
    { cmd: "plugin:notification|request_permission", args: {} },
    { cmd: "plugin:notification|notify", args: { options: { title: "Install finished", body: "nginx on web-1" } } },
    { cmd: "plugin:notification|notify", args: { options: { title: "Done", body: "" } } },
  ]);
});

// The notification module is a chunk of its own, fetched the first time a
// view wants to show a desktop notification.
export function loadNotifications(): Promise<typeof import("./notifications")> {
  return import("./notifications");
}

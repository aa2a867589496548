// Desktop notifications. Loaded on first use (see loadNotifications), so the
// page does not fetch it at start.
import { invoke } from "./bridge";

export type Permission = "granted" | "denied" | "default";

export function isPermissionGranted(): Promise<boolean> {
  return invoke<boolean>("plugin:notification|is_permission_granted");
}

export function requestPermission(): Promise<Permission> {
  return invoke<Permission>("plugin:notification|request_permission");
}

export function sendNotification(title: string, body?: string): Promise<void> {
  return invoke<void>("plugin:notification|notify", { options: { title, body: body ?? "" } });
}

// The page's half of the bridge to the native shell, and the only code that touches it.
// PROTOCOL.md describes the wire; the rest of the page uses invoke() and, through
// nativeEvents.ts, listen().

import { EventHub, type EventHandler } from './eventHub';
import { commandError, decodeEventMessage, decodeReply, encodeCommand, type CommandArgs } from './wire';

/** The command that tells the native side the page can take events. */
export const READY_COMMAND = '__bridge_ready';

/** Events kept per name while that name has no listener. */
export const PENDING_EVENTS_PER_NAME = 1000;

interface InvokeHandler {
  postMessage(text: string): Promise<unknown>;
}

export interface PageReceiver {
  receive(message: unknown): void;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { invoke?: InvokeHandler } };
    __ostrelleBridge?: PageReceiver;
  }
}

/** Events that are dropped, not kept, while nobody listens: each is stale once the next comes. */
export const LIVE_EVENTS: ReadonlySet<string> = new Set(['device-data-update']);

const hub = new EventHub(PENDING_EVENTS_PER_NAME, LIVE_EVENTS);
let installed = false;

/** Calls a native command; resolves with its result or rejects with its error text. */
export async function invoke<T>(cmd: string, args: CommandArgs = {}): Promise<T> {
  const handler = window.webkit?.messageHandlers?.invoke;
  if (!handler) throw new Error(`Cannot call ${cmd}: the native side is not available`);
  const text = encodeCommand(cmd, args);
  let reply: unknown;
  try {
    reply = await handler.postMessage(text);
  } catch (reason) {
    throw commandError(reason);
  }
  return decodeReply(cmd, reply) as T;
}

/**
 * Listens to a native event by name; the returned function removes the listener. The page's
 * features listen through onNativeEvent() (nativeEvents.ts), which types and checks payloads.
 */
export function listen(event: string, handler: EventHandler): () => void {
  return hub.listen(event, handler);
}

function receive(message: unknown): void {
  const decoded = decodeEventMessage(message);
  if (!decoded) {
    console.error('[bridge] Dropped a malformed event message:', message);
    return;
  }
  hub.dispatch(decoded.event, decoded.payload);
}

/**
 * Puts the receiver where the native side calls it, then tells the native side it may send
 * events. Runs once per page load; later calls do nothing.
 */
export function installBridge(): void {
  if (installed) return;
  installed = true;
  window.__ostrelleBridge = { receive };
  invoke(READY_COMMAND).catch((error: unknown) => {
    console.error('[bridge] The native side did not take the ready call:', error);
  });
}

// The texts that cross between the page and the native side. PROTOCOL.md describes them.

export type CommandArgs = Record<string, unknown>;

export interface EventMessage {
  event: string;
  payload: unknown;
}

/** The text posted to the native side for one command call. */
export function encodeCommand(cmd: string, args: CommandArgs = {}): string {
  return JSON.stringify({ cmd, args });
}

/** The result of a command from the JSON text the native side answered with. */
export function decodeReply(cmd: string, reply: unknown): unknown {
  if (typeof reply !== 'string') {
    throw new Error(`Malformed reply to ${cmd}: expected JSON text, got ${typeof reply}`);
  }
  try {
    return JSON.parse(reply);
  } catch {
    throw new Error(`Malformed reply to ${cmd}: ${reply.slice(0, 80)}`);
  }
}

/** A refused call as an Error whose message is the native side's error text. */
export function commandError(reason: unknown): Error {
  if (reason instanceof Error) return new Error(reason.message);
  if (typeof reason === 'string') return new Error(reason);
  if (reason && typeof reason === 'object' && typeof (reason as { message?: unknown }).message === 'string') {
    return new Error((reason as { message: string }).message);
  }
  return new Error(String(reason));
}

/**
 * An event message as the native side hands it over: the object itself, or its JSON text.
 * Returns null for anything that is not {"event": <non-empty name>, "payload": <value>}.
 */
export function decodeEventMessage(message: unknown): EventMessage | null {
  let value = message;
  if (typeof value === 'string') {
    try {
      value = JSON.parse(value);
    } catch {
      return null;
    }
  }
  if (!value || typeof value !== 'object' || Array.isArray(value)) return null;
  const { event, payload } = value as { event?: unknown; payload?: unknown };
  if (typeof event !== 'string' || event === '') return null;
  return { event, payload: payload === undefined ? null : payload };
}

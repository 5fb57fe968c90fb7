// An in-memory stand-in for the bridge module (invoke and listen) for tests that mock it:
//   vi.mock('<path>/bridge/native', async () => (await import('<path>/test/mockBridge')).mockBridgeModule);
// Commands answer from a table, later and through JSON as the native side does; events go to
// the listeners registered now, and the test can count them.
import type { CommandHandler } from './fakeNative';

export interface InvokedCommand {
  cmd: string;
  args: Record<string, unknown>;
}

class MockBridge {
  commands: Record<string, CommandHandler> = {};
  calls: InvokedCommand[] = [];
  private readonly listeners = new Map<string, Set<(payload: unknown) => void>>();

  /** Starts over with a new command table and no listeners. */
  reset(commands: Record<string, CommandHandler> = {}): void {
    this.commands = { ...commands };
    this.calls = [];
    this.listeners.clear();
  }

  invoke = async <T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> => {
    const sent = JSON.parse(JSON.stringify(args)) as Record<string, unknown>;
    this.calls.push({ cmd, args: sent });
    await Promise.resolve();
    const handler = Object.hasOwn(this.commands, cmd) ? this.commands[cmd] : undefined;
    if (!handler) throw new Error(`Command ${cmd} not found`);
    return JSON.parse(JSON.stringify((await handler(sent)) ?? null)) as T;
  };

  listen = <T>(event: string, handler: (payload: T) => void): (() => void) => {
    const registration = (payload: unknown) => handler(payload as T);
    const registered = this.listeners.get(event) ?? new Set();
    registered.add(registration);
    this.listeners.set(event, registered);
    return () => registered.delete(registration);
  };

  emit(event: string, payload: unknown): void {
    for (const handler of [...(this.listeners.get(event) ?? [])]) handler(JSON.parse(JSON.stringify(payload)));
  }

  listenerCount(event: string): number {
    return this.listeners.get(event)?.size ?? 0;
  }

  /** The names of the commands invoked so far, in order. */
  commandNames(): string[] {
    return this.calls.map((call) => call.cmd);
  }
}

export const mockBridge = new MockBridge();
export const mockBridgeModule = { invoke: mockBridge.invoke, listen: mockBridge.listen };

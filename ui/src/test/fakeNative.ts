// A stand-in for the native side in tests: it answers posted command texts from a table
// and raises events through the page's receiver, speaking the wire protocol of PROTOCOL.md.

export type CommandHandler = (args: Record<string, unknown>) => unknown;

export interface PostedCommand {
  cmd: string;
  args: Record<string, unknown>;
}

export interface FakeNative {
  /** The table the commands answer from; a test may change an answer or add one as it goes. */
  readonly commands: Record<string, CommandHandler>;
  /** Every text posted by the page, in order. */
  readonly posted: string[];
  /** The posted texts, parsed. */
  calls(): PostedCommand[];
  /** The names of the posted commands, in order. */
  commandNames(): string[];
  /** Forgets the texts posted so far. */
  clearCalls(): void;
  /** The names of the events raised, in order. */
  readonly raised: string[];
  /** Raises an event as the native side does: the message handed to the page's receiver. */
  emit(event: string, payload: unknown): void;
  /** Takes the message handler away again; the page's receiver is the page's and stays. */
  uninstall(): void;
}

/**
 * Installs window.webkit.messageHandlers.invoke. A command in `commands` answers with the
 * JSON text of its handler's result, awaited when it is a promise (a thrown error or a
 * rejection refuses the call with its message);
 * any other command is refused with "Command <name> not found".
 */
export function installFakeNative(commands: Record<string, CommandHandler> = {}): FakeNative {
  const posted: string[] = [];
  const raised: string[] = [];
  const table: Record<string, CommandHandler> = { __bridge_ready: () => null, ...commands };
  const calls = () => posted.map((text) => JSON.parse(text) as PostedCommand);

  const webkit = {
    messageHandlers: {
      invoke: {
        postMessage(text: string): Promise<unknown> {
          posted.push(text);
          const { cmd, args } = JSON.parse(text) as PostedCommand;
          const handler = Object.hasOwn(table, cmd) ? table[cmd] : undefined;
          if (!handler) return Promise.reject(new Error(`Command ${cmd} not found`));
          // Answered later, as the native side does; a handler may itself answer later.
          return Promise.resolve()
            .then(() => handler(args))
            .then(
              (result) => JSON.stringify(result ?? null),
              (error: unknown) => Promise.reject(new Error((error as Error).message)),
            );
        },
      },
    },
  };
  window.webkit = webkit;

  return {
    commands: table,
    posted,
    calls,
    commandNames: () => calls().map((call) => call.cmd),
    clearCalls: () => void posted.splice(0),
    raised,
    emit(event, payload) {
      const receiver = window.__ostrelleBridge;
      if (!receiver) throw new Error('The page has not installed its bridge');
      raised.push(event);
      receiver.receive(JSON.parse(JSON.stringify({ event, payload })));
    },
    uninstall() {
      if (window.webkit === webkit) delete window.webkit;
    },
  };
}

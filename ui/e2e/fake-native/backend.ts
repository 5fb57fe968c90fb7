// The fake native side: the command table behind window.webkit.messageHandlers.invoke and the
// event line to window.__ostrelleBridge.receive, following src/bridge/PROTOCOL.md. It answers
// from defaults shaped like the shell's commands, replaced or extended by a scenario's table.

// Type-only: brings in the page's declarations of window.webkit and window.__ostrelleBridge.
import type { PageReceiver } from '../../src/bridge/native';
import { decodeEventMessage, type EventMessage } from '../../src/bridge/wire';
import { FakeFileSystem, joinPath, type FileSystemSnapshot } from './fileSystem';
import { SimulatedHeadset, type ConnectOptions, type ConnectionStatus } from './headset';
import type { FakeDevice, FakeNativeOptions, HeadsetScript, ProtocolName, ScriptedAnswer } from './options';

export type CommandArgs = Record<string, unknown>;
export type CommandHandler = (args: CommandArgs) => unknown;

export interface PostedCommand {
  cmd: string;
  args: CommandArgs;
}

/** What outlives a page load in this tab: the files, the config store, an installed update, restarts. */
export interface PersistedState {
  fs?: FileSystemSnapshot;
  config?: Record<string, unknown>;
  installedVersion?: string;
  restarts?: number;
}

const READY_COMMAND = '__bridge_ready';
const QUEUED_EVENTS_LIMIT = 10_000;
const DELIVERED_LOG_LIMIT = 1000;
const LOG_LEVELS = ['TRACE', 'DEBUG', 'INFO'];
const LINK_SCHEMES = ['http', 'https', 'mailto', 'tel'];

const DEFAULT_DEVICES: FakeDevice[] = [
  { id: '02:0E:57:00:00:01', name: 'Strova Tessel', family: 'ProtocolStrova' },
  { id: '02:0E:57:00:00:02', name: 'Pavik', family: 'ProtocolPAVIK' },
  { id: '02:0E:57:00:00:03', name: 'Drussel', family: 'ProtocolDrussel' },
];

// What the main model offers over Bluetooth LE, in discovery order; the vendor service's Write
// characteristic takes the commands.
const BLE_CHARACTERISTICS = [
  { uuid: '{00002a00-0000-1000-8000-00805f9b34fb}', service: '{00001800-0000-1000-8000-00805f9b34fb}', props: 'Read' },
  { uuid: '{00002a19-0000-1000-8000-00805f9b34fb}', service: '{0000180f-0000-1000-8000-00805f9b34fb}', props: 'Read,Notify' },
  { uuid: '{00001101-d102-11e1-9b23-00025b00a5a5}', service: '{00001100-d102-11e1-9b23-00025b00a5a5}', props: 'Write' },
  { uuid: '{00001102-d102-11e1-9b23-00025b00a5a5}', service: '{00001100-d102-11e1-9b23-00025b00a5a5}', props: 'Notify' },
  { uuid: '{00001103-d102-11e1-9b23-00025b00a5a5}', service: '{00001100-d102-11e1-9b23-00025b00a5a5}', props: 'Read,Notify' },
];

const delay = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

function isNewer(offered: string, running: string): boolean {
  const a = offered.split('.').map(Number);
  const b = running.split('.').map(Number);
  for (let i = 0; i < Math.max(a.length, b.length); i += 1) {
    if ((a[i] ?? 0) !== (b[i] ?? 0)) return (a[i] ?? 0) > (b[i] ?? 0);
  }
  return false;
}

function text(args: CommandArgs, key: string, cmd: string): string {
  const value = args[key];
  if (typeof value !== 'string') throw new Error(`invalid args \`${key}\` for command \`${cmd}\`: expected a string`);
  return value;
}

function flag(args: CommandArgs, key: string, cmd: string): boolean {
  const value = args[key];
  if (typeof value !== 'boolean') throw new Error(`invalid args \`${key}\` for command \`${cmd}\`: expected a boolean`);
  return value;
}

/** The shell refuses a text argument holding NUL in the program's own commands. */
function refuseNulBytes(args: CommandArgs): void {
  for (const value of Object.values(args)) {
    if (typeof value === 'string' && value.includes('\u0000')) {
      throw new Error(`nul byte found in provided data at position: ${value.indexOf('\u0000')}`);
    }
  }
}

export class FakeBackend {
  readonly posted: string[] = [];
  readonly calls: PostedCommand[] = [];
  readonly delivered: EventMessage[] = [];
  readonly openedUrls: string[] = [];
  readonly folderChooserCalls: CommandArgs[] = [];
  readonly fs: FakeFileSystem;
  exitCode: number | null = null;
  windowTitle = 'Ostrelle';
  logLevel = 'INFO';

  private ready = false;
  private readonly queue: EventMessage[] = [];
  private readonly table = new Map<string, CommandHandler | ScriptedAnswer>();
  /** Commands whose answers wait, each with the gates of the calls held so far. */
  private readonly holds = new Map<string, (() => void)[]>();
  private readonly protocols = new Map<string, string>();
  private readonly headsets = new Map<string, SimulatedHeadset>();
  private readonly config: Record<string, unknown>;
  private readonly devices: FakeDevice[];
  private readonly headsetScript: Required<HeadsetScript>;
  /** OS link states set while the page runs, over the devices' `osConnected`. */
  private readonly osLinks = new Map<string, boolean>();
  private folderChoiceIndex = 0;
  private chooserOpen = false;
  private installing = false;
  private readonly runningVersion: string;

  constructor(
    private readonly options: FakeNativeOptions,
    private readonly persisted: PersistedState,
    private readonly save: (state: PersistedState) => void,
    private readonly restartPage: () => void,
  ) {
    this.fs = new FakeFileSystem(
      {
        appData: options.folders?.appData ?? '/home/researcher/.local/share/com.ostrelle',
        desktop: options.folders?.desktop ?? '/home/researcher/Desktop',
      },
      persisted.fs,
    );
    if (!persisted.fs) for (const [path, contents] of Object.entries(options.files ?? {})) this.fs.seed(path, contents);
    this.runningVersion = persisted.installedVersion ?? options.version ?? '1.1.3';
    this.config = { ...(persisted.config ?? {}) };
    this.devices = options.devices ?? DEFAULT_DEVICES;
    this.headsetScript = {
      batchIntervalMs: 300,
      batchSize: null,
      statusIntervalMs: 40,
      failConnect: false,
      alreadyStreaming: false,
      calibrationFails: false,
      detachEventsAfterAnswer: false,
      batteryLevel: 87,
      firmwareVersion: '2.4.1',
      stopRecordingMs: 700,
      streamCommands: false,
      ...options.headset,
    };
    this.addDefaults();
    for (const [cmd, answer] of Object.entries(options.answers ?? {})) this.table.set(cmd, answer);
    for (const { event, payload } of options.eventsAtStart ?? []) this.raise(event, payload);
  }

  /** The running version: an installed update runs only after a restart. */
  get version(): string {
    return this.runningVersion;
  }

  get restarts(): number {
    return this.persisted.restarts ?? 0;
  }

  /** Replaces or adds one command's answer. */
  answer(cmd: string, answer: CommandHandler | ScriptedAnswer): void {
    this.table.set(cmd, answer);
  }

  /** Calls of `cmd` from now on wait, before anything is done, until `release(cmd)`. */
  hold(cmd: string): void {
    if (!this.holds.has(cmd)) this.holds.set(cmd, []);
  }

  /** Lets the held calls of `cmd` go on, in order, and stops holding it; returns how many were held. */
  release(cmd: string): number {
    const gates = this.holds.get(cmd) ?? [];
    this.holds.delete(cmd);
    for (const open of gates) open();
    return gates.length;
  }

  /** How many calls of `cmd` are waiting on a hold. */
  heldCount(cmd: string): number {
    return this.holds.get(cmd)?.length ?? 0;
  }

  /** window.webkit.messageHandlers.invoke.postMessage: settles with the JSON text of the result or an error. */
  async postMessage(posted: unknown): Promise<string> {
    if (typeof posted !== 'string') {
      throw new Error('Malformed request: post the JSON text of {"cmd": <name>, "args": <object>}');
    }
    this.posted.push(posted);
    let request: { cmd?: unknown; args?: unknown };
    try {
      request = JSON.parse(posted) as typeof request;
    } catch (error) {
      throw new Error(`Malformed request: ${(error as Error).message}`, { cause: error });
    }
    if (typeof request.cmd !== 'string' || request.cmd === '') throw new Error('Malformed request: no command name');
    const cmd = request.cmd;
    const args = request.args ?? {};
    if (typeof args !== 'object' || args === null || Array.isArray(args)) {
      this.calls.push({ cmd, args: {} });
      throw new Error('Malformed request: args is not an object');
    }
    this.calls.push({ cmd, args: args as CommandArgs });

    const gates = this.holds.get(cmd);
    if (gates) await new Promise<void>((open) => gates.push(open));
    const entry = this.table.get(cmd);
    if (!entry) throw new Error(`Command ${cmd} not found`);
    let result: unknown;
    if (typeof entry === 'function') {
      result = await entry(args as CommandArgs);
    } else {
      if (entry.delayMs) await delay(entry.delayMs);
      if ('error' in entry) throw new Error(entry.error);
      result = entry.result;
    }
    if (cmd === READY_COMMAND) setTimeout(() => this.flushQueue(), 0);
    return JSON.stringify(result ?? null);
  }

  /** Raises an event as the shell does: queued until the page is ready, then handed to its receiver. */
  raise(event: string, payload: unknown): void {
    const message = decodeEventMessage(JSON.stringify({ event, payload }));
    if (!message) throw new Error(`Not an event message: ${String(event)}`);
    if (!this.ready) {
      this.queue.push(message);
      if (this.queue.length > QUEUED_EVENTS_LIMIT) {
        this.queue.shift();
        console.warn('[fake native] More than 10000 events before the page was ready: dropped the oldest');
      }
      return;
    }
    this.deliver(message);
  }

  headsetStates(): Record<string, { status: ConnectionStatus; packetsSent: number; batchesSent: number; metrics: boolean }> {
    const states: ReturnType<FakeBackend['headsetStates']> = {};
    for (const [id, headset] of this.headsets) {
      states[id] = { status: headset.status, packetsSent: headset.packetsSent, batchesSent: headset.batchesSent, metrics: headset.isMetrics };
    }
    return states;
  }

  /** The operating system reports the device's Bluetooth link up or down from now on (get_devices' os_status). */
  setOsConnected(deviceId: string, connected: boolean): void {
    this.osLinks.set(deviceId, connected);
  }

  private flushQueue(): void {
    this.ready = true;
    for (const message of this.queue.splice(0)) this.deliver(message);
  }

  private deliver(message: EventMessage): void {
    this.delivered.push(message);
    if (this.delivered.length > DELIVERED_LOG_LIMIT) this.delivered.shift();
    const receiver: PageReceiver | undefined = window.__ostrelleBridge;
    if (!receiver) {
      console.error(`[fake native] No receiver for "${message.event}": the page has no bridge`);
      return;
    }
    // The shell writes the message into a script, so the page gets a fresh object each time.
    receiver.receive(JSON.parse(JSON.stringify(message)));
  }

  private persist(): void {
    this.persisted.fs = this.fs.snapshot();
    this.persisted.config = this.config;
    this.save(this.persisted);
  }

  private own(cmd: string, handler: CommandHandler): void {
    this.table.set(cmd, (args) => {
      refuseNulBytes(args);
      return handler(args);
    });
  }

  private device(args: CommandArgs, cmd: string): string {
    return text(args, 'deviceId', cmd);
  }

  private addDefaults(): void {
    this.table.set(READY_COMMAND, () => null);

    // The program's own commands.
    this.own('get_version', () => this.version);
    this.own('get_release_info', () => ({ is_release_candidate: false, release_type: 'release', version: this.version }));
    this.own('greet', (args) => `Hello, ${text(args, 'name', 'greet')}! You've been greeted from the native side of Ostrelle.`);
    this.own('set_window_title_with_version', () => {
      this.windowTitle = `${this.windowTitle} v${this.version}`;
      return null;
    });
    this.own('get_devices', () =>
      this.devices.map((device) => ({
        id: device.id,
        name: device.name,
        status: this.headsets.get(device.id)?.status ?? 'disconnected',
        protocol: this.protocols.get(device.id) ?? 'ProtocolDrussel',
        connection_state: '',
        os_status: (this.osLinks.get(device.id) ?? device.osConnected !== false) ? 'Connected' : 'Not Connected',
      })),
    );
    this.own('set_device_protocol', (args) => {
      this.protocols.set(this.device(args, 'set_device_protocol'), text(args, 'protocol', 'set_device_protocol'));
      return true;
    });
    this.own('connect_device', (args) => this.connect(args));
    this.own('disconnect_device', (args) => this.disconnect(this.device(args, 'disconnect_device')));
    this.own('start_recording', (args) => {
      const headset = this.headsets.get(this.device(args, 'start_recording'));
      text(args, 'path', 'start_recording');
      text(args, 'sessionName', 'start_recording');
      if (!headset || headset.status !== 'connected') return false;
      headset.startRecording();
      return true;
    });
    this.own('stop_recording', async (args) => {
      const headset = this.headsets.get(this.device(args, 'stop_recording'));
      if (!headset || headset.status !== 'recording') return false;
      headset.status = 'stopped';
      await delay(this.headsetScript.stopRecordingMs);
      headset.stopRecording();
      return true;
    });
    this.own('get_ble_characteristics', (args) => {
      const headset = this.headsets.get(this.device(args, 'get_ble_characteristics'));
      return headset?.isMetrics ? BLE_CHARACTERISTICS : [];
    });
    this.own('ble_write_characteristic', () => false);
    this.own('ble_subscribe_characteristic', () => false);
    this.own('run_device_command', (args) => {
      const command = text(args, 'command', 'run_device_command');
      if (this.headsetScript.streamCommands && typeof args.deviceId === 'string') {
        const headset = this.headsets.get(args.deviceId);
        if (command === 'disable_raw_mode') headset?.pauseData();
        if (command === 'enable_raw_mode') headset?.resumeData();
      }
      return '';
    });
    this.own('set_log_level', (args) => {
      const level = text(args, 'level', 'set_log_level');
      this.logLevel = LOG_LEVELS.includes(level) ? level : 'INFO';
      return null;
    });
    this.own('get_log_level', () => this.logLevel);
    // As the shell over simulated headsets: the radio is there and on.
    this.own('get_bluetooth_permission_status', () => 'granted');
    this.own('request_bluetooth_permission', () => null);
    this.own('open_bluetooth_settings', () => null);
    this.own('get_config', (args) => this.config[text(args, 'key', 'get_config')] ?? null);
    this.own('set_config', (args) => {
      this.config[text(args, 'key', 'set_config')] = args.value ?? null;
      this.persist();
      return null;
    });
    this.own('remove_config', (args) => {
      delete this.config[text(args, 'key', 'remove_config')];
      this.persist();
      return null;
    });
    this.own('clear_config', () => {
      for (const key of Object.keys(this.config)) delete this.config[key];
      this.persist();
      return null;
    });
    this.own('get_all_config', () => ({ ...this.config }));

    // Platform services.
    this.table.set('path|resolve_directory', (args) => this.fs.resolveDirectory(args.directory));
    this.table.set('path|join', (args) => {
      if (!Array.isArray(args.paths) || args.paths.some((part) => typeof part !== 'string')) {
        throw new Error('invalid args `paths` for command `path|join`: expected a list of strings');
      }
      return joinPath(args.paths as string[]);
    });
    this.table.set('fs|read_text_file', (args) => this.fs.read(this.fs.admit(args.path, args.baseDir)));
    this.table.set('fs|write_text_file', (args) => {
      this.fs.write(this.fs.admit(args.path, args.baseDir), args.contents);
      this.persist();
      return null;
    });
    this.table.set('fs|mkdir', (args) => {
      this.fs.mkdir(this.fs.admit(args.path, args.baseDir), args.recursive);
      this.persist();
      return null;
    });
    this.table.set('fs|exists', (args) => this.fs.exists(this.fs.admit(args.path, args.baseDir)));
    this.table.set('dialog|open', (args) => this.chooseFolder(args));
    this.table.set('opener|open_url', (args) => this.openUrl(text(args, 'url', 'opener|open_url')));
    this.table.set('process|exit', (args) => {
      const code = args.code;
      if (typeof code !== 'number' || !Number.isInteger(code) || code < 0 || code > 255) {
        throw new Error('invalid args `code` for command `process|exit`: expected a whole number 0-255');
      }
      this.exitCode = code;
      this.stopAllHeadsets();
      return null;
    });
    this.table.set('process|restart', () => {
      this.stopAllHeadsets();
      setTimeout(() => {
        this.persisted.restarts = this.restarts + 1;
        this.persist();
        this.restartPage();
      }, 20);
      return null;
    });
    this.table.set('updater|check', () => this.checkForUpdate());
    this.table.set('updater|download_and_install', (args) => this.downloadAndInstall(text(args, 'onEvent', 'updater|download_and_install')));
  }

  private connect(args: CommandArgs): boolean {
    const deviceId = this.device(args, 'connect_device');
    const options = args.options;
    if (!options || typeof options !== 'object' || Object.keys(options).length === 0) return false;
    const device = this.devices.find((candidate) => candidate.id === deviceId);
    if (!device) return false;
    this.headsets.get(deviceId)?.stop();
    const connectOptions = options as ConnectOptions;
    const protocol = (connectOptions.protocol ?? this.protocols.get(deviceId) ?? device.family) as ProtocolName;
    const headset = new SimulatedHeadset(device, protocol, connectOptions, this.headsetScript, (event, payload) =>
      this.raise(event, payload),
    );
    this.headsets.set(deviceId, headset);
    headset.start();
    return true;
  }

  private disconnect(deviceId: string): boolean {
    const headset = this.headsets.get(deviceId);
    if (!headset) {
      this.raise('notifications', { type: 'error', message: 'Unexpected error, please try again', timestampMs: Date.now() });
      return false;
    }
    this.headsets.delete(deviceId);
    const announce = () => {
      headset.stop();
      this.raise('notifications', { type: 'success', message: 'Device was disconnected successfully', timestampMs: Date.now() });
    };
    if (this.headsetScript.detachEventsAfterAnswer) {
      headset.pause();
      setTimeout(announce, 0);
    } else {
      announce();
    }
    return true;
  }

  private stopAllHeadsets(): void {
    for (const headset of this.headsets.values()) headset.stop();
    this.headsets.clear();
  }

  private async chooseFolder(args: CommandArgs): Promise<unknown> {
    flag(args, 'directory', 'dialog|open');
    const multiple = flag(args, 'multiple', 'dialog|open');
    if (this.chooserOpen) throw new Error('A file chooser is open already');
    this.folderChooserCalls.push(args);
    this.chooserOpen = true;
    try {
      if (this.options.folderChooserDelayMs) await delay(this.options.folderChooserDelayMs);
      const choices = this.options.folderChoices ?? [];
      const choice = choices.length === 0 ? null : choices[Math.min(this.folderChoiceIndex, choices.length - 1)];
      this.folderChoiceIndex += 1;
      if (choice === null) return null;
      return multiple ? [choice] : choice;
    } finally {
      this.chooserOpen = false;
    }
  }

  private openUrl(url: string): null {
    const scheme = /^([A-Za-z][A-Za-z0-9+.-]*):/.exec(url);
    // eslint-disable-next-line no-control-regex -- control characters are what it looks for
    if (!scheme || /[\s\u0000-\u001f\u007f]/.test(url)) throw new Error(`Refused: the link "${url}" is not a valid URI`);
    if (!LINK_SCHEMES.includes(scheme[1].toLowerCase())) throw new Error(`Refused: the link "${url}" is outside the opener's scope`);
    this.openedUrls.push(url);
    return null;
  }

  private checkForUpdate(): unknown {
    const update = this.options.update;
    if (update?.checkError) throw new Error(update.checkError);
    if (!update?.version) return null;
    if (!isNewer(update.version, this.version)) return null;
    return { version: update.version, currentVersion: this.version, date: update.date ?? null, body: update.body ?? null };
  }

  private async downloadAndInstall(onEvent: string): Promise<null> {
    const update = this.options.update;
    if (update?.checkError) throw new Error(update.checkError);
    if (!update?.version) throw new Error('No versions available');
    if (!isNewer(update.version, this.version)) {
      throw new Error(`No update available: the server offers ${update.version}, this is ${this.version}`);
    }
    if (this.installing) throw new Error('An update is already being installed');
    this.installing = true;
    try {
      const chunks = update.chunks ?? [16384, 16384, 16384, 16384];
      const contentLength = update.contentLength === undefined ? chunks.reduce((sum, n) => sum + n, 0) : update.contentLength;
      this.raise(onEvent, { event: 'Started', data: { contentLength } });
      for (const [index, chunkLength] of chunks.entries()) {
        if (update.failWith && index === (update.failAfterChunks ?? 0)) throw new Error(update.failWith);
        await delay(update.chunkIntervalMs ?? 50);
        this.raise(onEvent, { event: 'Progress', data: { chunkLength } });
      }
      if (update.failWith && (update.failAfterChunks ?? 0) >= chunks.length) throw new Error(update.failWith);
      this.raise(onEvent, { event: 'Finished' });
      // Installing the downloaded package, which the platform reports no progress of.
      if (update.installMs) await delay(update.installMs);
      this.persisted.installedVersion = update.version;
      this.persist();
      return null;
    } finally {
      this.installing = false;
    }
  }
}

// What a scenario can script about the fake native side. Everything here is plain JSON, because it
// travels from the Node side into the page's init script; behaviour that needs code is set later
// from inside the page (FakeNativeApi.answer with a function).

/** A table entry: the command resolves with `result` or fails with `error`, after `delayMs`. */
export type ScriptedAnswer =
  | { result: unknown; delayMs?: number }
  | { error: string; delayMs?: number };

export type ProtocolName = 'ProtocolStrova' | 'ProtocolPAVIK' | 'ProtocolDrussel';

/** A headset in the operating system's device list. */
export interface FakeDevice {
  /** The address as get_devices reports it, "02:0E:57:00:00:01". */
  id: string;
  name: string;
  /** The family it speaks; decides the packets it sends. */
  family: ProtocolName;
  /** The OS reports its Bluetooth link as connected. Default true. */
  osConnected?: boolean;
}

export interface HeadsetScript {
  /** Milliseconds between two data batches (the native side batches every 300 ms). */
  batchIntervalMs?: number;
  /** Packets in every raw-mode batch; null (the default) sends what the sample rate gives for the time since the last batch. */
  batchSize?: number | null;
  /** Milliseconds between two status texts while attaching. */
  statusIntervalMs?: number;
  /** Every attachment fails after "Opening command channel…". */
  failConnect?: boolean;
  /** A metrics session finds the headset streaming already and skips the start commands. */
  alreadyStreaming?: boolean;
  /** The headset refuses the calibration of a metrics session: its failure text, then the session starts. */
  calibrationFails?: boolean;
  /** Battery level reported once an attachment is up; null sends none. Default 87. */
  batteryLevel?: number | null;
  /** Firmware version reported by a metrics attachment. Default "2.4.1". */
  firmwareVersion?: string;
  /**
   * disconnect_device answers before its status texts and notification reach the page, as with the
   * shell, whose events wait for the command to return; by default they come before the answer.
   */
  detachEventsAfterAnswer?: boolean;
  /** How long stop_recording holds its answer (the native side waits 500 + 200 ms). */
  stopRecordingMs?: number;
  /**
   * run_device_command "disable_raw_mode" pauses the attached headset's data (it stays attached)
   * and "enable_raw_mode" resumes it. Default false: the commands change nothing.
   */
  streamCommands?: boolean;
}

export interface ScriptedUpdate {
  /** The offered version; updater|check resolves null when this is absent. */
  version?: string;
  date?: string | null;
  body?: string | null;
  /** updater|check fails with this text instead of answering. */
  checkError?: string;
  /** The announced package size; null when the server announces none. Default: the chunks' sum. */
  contentLength?: number | null;
  /** Lengths of the pieces received, one Progress event each. Default four of 16384. */
  chunks?: number[];
  chunkIntervalMs?: number;
  /** How long installing takes after the Finished event before the download-and-install answers. Default 0. */
  installMs?: number;
  /** The download fails with this text after `failAfterChunks` pieces (no Finished event). */
  failWith?: string;
  failAfterChunks?: number;
}

export interface FakeNativeOptions {
  /** What get_version answers, and the version running after a restart unless an update was installed. */
  version?: string;
  /** Answers that replace the defaults (or add commands), by command name. */
  answers?: Record<string, ScriptedAnswer>;
  /** Events raised before the page's scripts run: queued, as the shell queues them, until __bridge_ready. */
  eventsAtStart?: { event: string; payload: unknown }[];
  /** Where "AppData" and "Desktop" resolve. */
  folders?: { appData?: string; desktop?: string };
  /** Files present at start, by absolute path (their folders are made too). */
  files?: Record<string, string>;
  /** The folder chooser's answers, taken in turn, the last one again once all are used; null cancels. */
  folderChoices?: (string | null)[];
  /** How long the chooser stays open before it answers. */
  folderChooserDelayMs?: number;
  update?: ScriptedUpdate;
  /** The operating system's device list. Default: the simulator's, one headset of each family (the main model dual mode). */
  devices?: FakeDevice[];
  headset?: HeadsetScript;
}

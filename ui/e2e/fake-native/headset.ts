// Simulated headsets behind connect_device: the status texts of an attachment, then batches of
// packets as "device-data-update" on a timer, with the keys the native side writes for each family.
// Signals are seeded sines, so two runs of a scenario see the same numbers.

import type { FakeDevice, HeadsetScript, ProtocolName } from './options';

export type RaiseEvent = (event: string, payload: unknown) => void;

export type ConnectionStatus = 'connecting' | 'connected' | 'recording' | 'stopped' | 'failed' | 'disconnected';

export interface ConnectOptions {
  connectionType?: string;
  protocol?: string;
  sessionType?: string;
  enableLsl?: boolean;
}

/**
 * An ear cup's contact level `second` seconds into a metrics session, 0 (none) to 5 (excellent), as the
 * simulated headset reports it: it climbs while the cup settles (the right one a second later), then stays at
 * 4, or at 5 in one five-second spell out of three of those that begin once it has settled.
 */
function contactLevel(second: number, side: 0 | 1): number {
  const settledAt = 4 + side;
  if (second < settledAt) return Math.floor((second * 4) / settledAt);
  const spell = Math.floor(second / 5);
  return spell * 5 >= settledAt && spell % 3 === side ? 5 : 4;
}

/**
 * A sensor-contact packet as the native side writes it in a metrics session: the two ear cups'
 * contact levels in ch1 and ch2, every other number 0.
 */
export function sensorContactPacket(bluetoothTimestamp: string, epochTimestamp: string, left: number, right: number): Record<string, unknown> {
  const packet: Record<string, unknown> = {
    bluetoothTimestamp,
    epochTimestamp,
    eventId: 0,
    counter: 0,
    featureStatus: 0,
    checksum: 0,
    lslCumulativeCounter: 0,
    csvCumulativeCounter: 0,
    ref: 0,
    drl: 0,
    packetType: 'sensorQuality',
  };
  for (let channel = 1; channel <= 12; channel += 1) packet[`ch${channel}RawEEG`] = 0;
  packet.ch1RawEEG = left;
  packet.ch2RawEEG = right;
  return packet;
}

const SAMPLE_RATE: Record<ProtocolName, number> = { ProtocolStrova: 500, ProtocolPAVIK: 125, ProtocolDrussel: 125 };

const RAW_ATTACH_TEXTS = ['Opening command channel…', 'Command channel open ✓', 'Opening data channel…', 'Data channel open ✓'];

const METRICS_OPEN_TEXTS = [
  ...RAW_ATTACH_TEXTS,
  'Metric session: skipping Raw validate commands',
  'Checking firmware version…',
  'Firmware check complete ✓',
];

const metricsStartTexts = (calibrationFails: boolean) => [
  'Sending start commands…',
  '[CMD] Syncing device clock…',
  '[CMD] Clock sync: OK ✓',
  '[CMD] Seeding calibration with default population values…',
  calibrationFails ? '[CMD] set_calibration: failed — focus accuracy may be reduced' : '[CMD] set_calibration: OK ✓',
  '[CMD] Sending start_session (connect)...',
  '[CMD] start_session: OK — P2 data flowing',
];

const METRICS_STOP_TEXTS = [
  '[CMD] Sending stop_session (disconnect)...',
  '[CMD] stop_session: OK',
  '[CMD] Cleaning up session data on headset...',
  '[CMD] Session data deleted ✓',
];

const QUALITY_LEVELS = ['best', 'good', 'acceptable', 'bad'] as const;

const pad = (value: number, width = 2) => String(value).padStart(width, '0');

/** Local time as "%Y-%m-%dT%H:%M:%S.mmm", the form of the native side's packet and status times. */
export function localTimeText(date: Date): string {
  return (
    `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}` +
    `T${pad(date.getHours())}:${pad(date.getMinutes())}:${pad(date.getSeconds())}.${pad(date.getMilliseconds(), 3)}`
  );
}

/** Time since a recording began as "HH:MM:SS.mmm". */
function elapsedText(ms: number): string {
  const whole = Math.max(0, Math.floor(ms));
  const hours = Math.floor(whole / 3_600_000);
  const minutes = Math.floor(whole / 60_000) % 60;
  const seconds = Math.floor(whole / 1000) % 60;
  return `${pad(hours)}:${pad(minutes)}:${pad(seconds)}.${pad(whole % 1000, 3)}`;
}

/** RFC 3339 UTC time with the offset written +00:00, as battery events carry it. */
function utcText(date: Date): string {
  return date.toISOString().replace('Z', '+00:00');
}

export class SimulatedHeadset {
  status: ConnectionStatus = 'connecting';
  packetsSent = 0;
  batchesSent = 0;
  private readonly timers = new Set<ReturnType<typeof setTimeout>>();
  private readonly metrics: boolean;
  private sampleIndex = 0;
  private recordingStartedAt: number | null = null;
  private csvCounter = 0;
  private lastBatchAt = 0;
  private qualityWindowStart = 0;
  private dataPaused = false;

  constructor(
    readonly device: FakeDevice,
    readonly protocol: ProtocolName,
    options: ConnectOptions,
    private readonly script: Required<HeadsetScript>,
    private readonly raise: RaiseEvent,
  ) {
    this.metrics = options.connectionType === 'ble' && options.sessionType === 'metrics';
  }

  get isMetrics(): boolean {
    return this.metrics;
  }

  /** Runs the attachment: status texts one by one, then data until detached. */
  start(): void {
    if (this.script.failConnect) {
      this.sayInTurn(['Opening command channel…', 'connection failed'], () => {
        this.status = 'failed';
        this.raise('notifications', {
          type: 'error',
          message: 'Unexpected error, please detach and try again',
          timestampMs: Date.now(),
        });
      });
      return;
    }
    const texts = this.metrics
      ? [...METRICS_OPEN_TEXTS, ...(this.script.alreadyStreaming ? [] : metricsStartTexts(this.script.calibrationFails))]
      : RAW_ATTACH_TEXTS;
    this.sayInTurn(texts, () => {
      this.status = 'connected';
      this.say('Device connected');
      this.reportOnce();
      this.lastBatchAt = Date.now();
      this.qualityWindowStart = this.lastBatchAt;
      this.every(this.script.batchIntervalMs, () => this.sendBatch());
    });
  }

  /** Detaches: the stop texts of a metrics session, then "disconnected". */
  stop(): void {
    this.cancelTimers();
    if (this.metrics && this.status !== 'failed') METRICS_STOP_TEXTS.forEach((text) => this.say(text));
    this.status = 'disconnected';
    this.recordingStartedAt = null;
    this.say('disconnected');
  }

  /** Sends nothing more until stop() says the detach texts. */
  pause(): void {
    this.cancelTimers();
  }

  startRecording(): void {
    this.status = 'recording';
    this.recordingStartedAt = Date.now();
  }

  stopRecording(): void {
    this.status = 'connected';
    this.recordingStartedAt = null;
  }

  /** Stops sending data (batches and signal quality); the headset stays attached. */
  pauseData(): void {
    this.dataPaused = true;
  }

  resumeData(): void {
    this.dataPaused = false;
  }

  private say(content: string): void {
    this.raise('device-status-update', { type: 'info', content, timestamp: localTimeText(new Date()) });
  }

  private sayInTurn(texts: string[], then: () => void): void {
    const next = (index: number) => {
      if (index === texts.length) {
        then();
        return;
      }
      this.say(texts[index]);
      this.after(this.script.statusIntervalMs, () => next(index + 1));
    };
    next(0);
  }

  private reportOnce(): void {
    if (this.script.batteryLevel !== null) {
      this.raise('battery-level-update', {
        device_id: this.device.id,
        battery_level: this.script.batteryLevel,
        timestamp: utcText(new Date()),
      });
    }
    if (this.metrics) {
      this.raise('firmware-version-update', { device_id: this.device.id, firmware_version: this.script.firmwareVersion });
    }
  }

  private sendBatch(): void {
    const now = Date.now();
    if (this.dataPaused) {
      // Resumed data starts from the moment it resumes, not with the samples of the pause.
      this.lastBatchAt = now;
      return;
    }
    const packets = this.metrics ? this.metricsPackets(now) : this.rawPackets(now);
    this.lastBatchAt = now;
    if (packets.length > 0) {
      this.packetsSent += packets.length;
      this.batchesSent += 1;
      this.raise('device-data-update', packets);
    }
    if (!this.metrics && this.protocol === 'ProtocolStrova' && now - this.qualityWindowStart >= 1000) {
      this.qualityWindowStart = now;
      this.raise('signal-quality-update', this.signalQuality());
    }
  }

  private rawPackets(now: number): Record<string, unknown>[] {
    const rate = SAMPLE_RATE[this.protocol];
    const count = this.script.batchSize ?? Math.max(1, Math.round(((now - this.lastBatchAt) * rate) / 1000));
    const packets: Record<string, unknown>[] = [];
    for (let i = 0; i < count; i += 1) {
      const at = now - ((count - 1 - i) * 1000) / rate;
      packets.push(this.rawPacket(at, this.sampleIndex, rate));
      this.sampleIndex += 1;
    }
    return packets;
  }

  private rawPacket(at: number, index: number, rate: number): Record<string, unknown> {
    const t = index / rate;
    const seed = Number.parseInt(this.device.id.slice(-2), 16) || 1;
    const eeg = (channel: number) => round(40 * Math.sin(2 * Math.PI * (8 + channel) * t + seed) + noise(seed, index, channel));
    const times = {
      bluetoothTimestamp: localTimeText(new Date(at)),
      epochTimestamp: this.recordingStartedAt === null ? elapsedText(0) : elapsedText(at - this.recordingStartedAt),
    };
    const recording = this.recordingStartedAt !== null;
    if (recording) this.csvCounter += 1;
    if (this.protocol === 'ProtocolStrova') {
      const packet: Record<string, unknown> = {
        ...times,
        eventId: 0,
        counter: index % 256,
        featureStatus: 0,
        checksum: index % 251,
        lslCumulativeCounter: index + 1,
        csvCumulativeCounter: this.csvCounter,
        ref: eeg(13),
        drl: eeg(14),
      };
      for (let channel = 1; channel <= 12; channel += 1) packet[`ch${channel}RawEEG`] = eeg(channel);
      return packet;
    }
    const channels = this.protocol === 'ProtocolPAVIK' ? 12 : 6;
    const packet: Record<string, unknown> = {
      ...times,
      timestampOffset: Math.round(index * (1000 / rate)) >>> 0,
      eventMarker: 0,
      ref: eeg(13),
      drl: eeg(14),
    };
    for (let channel = 1; channel <= channels; channel += 1) packet[`ch${channel}RawEEG`] = eeg(channel);
    if (this.protocol === 'ProtocolDrussel') {
      packet.heartRate = 800 + (index % 50);
      packet.contactMicrophoneCh1 = eeg(20);
      packet.contactMicrophoneCh2 = eeg(21);
    }
    Object.assign(packet, {
      accelerometerX: round(Math.sin(t)),
      accelerometerY: round(Math.cos(t)),
      accelerometerZ: 9.81,
      gyroscopeX: round(0.1 * Math.sin(2 * t)),
      gyroscopeY: 0,
      gyroscopeZ: 0,
      checksum: index % 251,
    });
    return packet;
  }

  /** A focus packet a second and a sensor-contact packet every other second. */
  private metricsPackets(now: number): Record<string, unknown>[] {
    const packets: Record<string, unknown>[] = [];
    const secondsBefore = Math.floor((this.lastBatchAt - this.qualityWindowStart) / 1000);
    const secondsNow = Math.floor((now - this.qualityWindowStart) / 1000);
    for (let second = secondsBefore + 1; second <= secondsNow; second += 1) {
      const time = localTimeText(new Date(this.qualityWindowStart + second * 1000));
      packets.push({ packetType: 'p2', bluetoothTimestamp: time, epochTimestamp: time, focus: round(0.5 + 0.4 * Math.sin(second / 5)) });
      if (second % 2 === 0) {
        const packet = sensorContactPacket(time, elapsedText(0), contactLevel(second, 0), contactLevel(second, 1));
        packets.push(packet);
      }
    }
    return packets;
  }

  private signalQuality(): Record<string, string> {
    const quality: Record<string, string> = {};
    const keys = ['ref', 'drl', ...Array.from({ length: 12 }, (_, i) => `ch${i + 1}`)];
    // Every level shows somewhere, the same channel at the same level each second.
    keys.forEach((key, i) => {
      quality[`${key}Quality`] = QUALITY_LEVELS[i % QUALITY_LEVELS.length];
    });
    return quality;
  }

  private after(ms: number, run: () => void): void {
    const timer = setTimeout(() => {
      this.timers.delete(timer);
      run();
    }, ms);
    this.timers.add(timer);
  }

  private every(ms: number, run: () => void): void {
    const timer = setInterval(run, ms);
    this.timers.add(timer);
  }

  private cancelTimers(): void {
    for (const timer of this.timers) {
      clearTimeout(timer);
      clearInterval(timer);
    }
    this.timers.clear();
  }
}

function round(value: number): number {
  return Math.round(value * 1000) / 1000;
}

/** Deterministic noise in [-2, 2] from the seed, sample and channel. */
function noise(seed: number, index: number, channel: number): number {
  let x = (seed * 73856093) ^ (index * 19349663) ^ (channel * 83492791);
  x = Math.imul(x ^ (x >>> 13), 0x5bd1e995);
  x ^= x >>> 15;
  return ((x >>> 0) / 0xffffffff) * 4 - 2;
}

// The page's "storage.json" in the application data folder: the saved headsets and the
// recordings folder, last selected device and last set protocol.
//
// Nothing is cached: every operation reads the whole file, and a change writes it back whole.
// Operations run one at a time, in the order they were called, so two changes that overlap
// both end up in the file instead of the later write undoing the earlier change.
import type { SavedDevice, StoredConfig } from '../features/devicePanel/types';
import { isMissingFileError, mkdir, readTextFile, writeTextFile, type BaseDirectory } from '../platform/fs';
import { desktopDir, join } from '../platform/path';
import { SerialQueue } from './serialQueue';
import {
  defaultStorageRecord,
  parseStorageRecord,
  serialiseStorageRecord,
  type ParsedStorage,
  type StorageRecord,
} from './storageRecord';

/** Where a storage file that could not be parsed is kept before the defaults replace it. */
export const BROKEN_STORAGE_COPY = 'storage.broken.json';

/** The default recordings folder, below the desktop folder. */
export const RECORDINGS_FOLDER = ['Ostrelle', 'Recordings'] as const;

interface Loaded {
  record: StorageRecord;
  /** Why the file could not be read, when it exists but could not be: changes must not replace it. */
  unreadable?: unknown;
}

export class PersistentStorage {
  readonly filename = 'storage.json';
  readonly storageDirectory: BaseDirectory = 'AppData';
  private readonly queue = new SerialQueue();

  readStorage(): Promise<StorageRecord> {
    return this.queue.run(async () => (await this.load()).record);
  }

  /** Writes the record as the whole file; a failure is logged, never passed on. */
  writeStorage(record: StorageRecord): Promise<void> {
    return this.queue.run(() => this.write(record));
  }

  getDevices(): Promise<SavedDevice[]> {
    return this.queue.run(async () => (await this.load()).record.devices);
  }

  /** Appends the device; for an id already saved, only its name and `lastConnected` change. */
  addDevice(device: SavedDevice): Promise<void> {
    return this.change((record) => {
      const now = new Date().toISOString();
      const saved = record.devices.filter((entry) => entry.id === device.id);
      for (const entry of saved) {
        entry.name = device.name;
        entry.lastConnected = now;
      }
      if (saved.length === 0) record.devices.push({ ...device, lastConnected: now });
    });
  }

  removeDevice(id: string): Promise<void> {
    return this.change((record) => {
      record.devices = record.devices.filter((device) => device.id !== id);
    });
  }

  /** Puts the given members over the stored configuration; the others stay. */
  setConfig(config: Partial<StoredConfig>): Promise<void> {
    return this.change((record) => {
      record.config = { ...record.config, ...config };
    });
  }

  /**
   * The stored configuration with `saveToPath` never empty: an empty one becomes the desktop's
   * "Ostrelle/Recordings" folder, which is made and stored.
   */
  getConfig(): Promise<StoredConfig> {
    return this.queue.run(async () => {
      const { record, unreadable } = await this.load();
      if (!record.config.saveToPath) {
        const desktop = await desktopDir();
        await mkdir(RECORDINGS_FOLDER.join('/'), { baseDir: 'Desktop', recursive: true });
        record.config = { ...record.config, saveToPath: await join(desktop, ...RECORDINGS_FOLDER) };
        if (unreadable === undefined) await this.write(record);
      }
      return record.config;
    });
  }

  private change(edit: (record: StorageRecord) => void): Promise<void> {
    return this.queue.run(async () => {
      const { record, unreadable } = await this.load();
      if (unreadable !== undefined) throw unreadable;
      edit(record);
      await this.write(record);
    });
  }

  /**
   * The file's record. A missing file (the first start) is created with the defaults. A file
   * that is not a JSON object is copied aside and replaced with the defaults; one holding
   * entries that are not saved headsets is copied aside and written again without them. A file
   * that cannot be read at all gives the defaults and is left alone.
   */
  private async load(): Promise<Loaded> {
    const options = { baseDir: this.storageDirectory };
    let text: string;
    try {
      text = await readTextFile(this.filename, options);
    } catch (error) {
      const record = defaultStorageRecord();
      if (isMissingFileError(error)) {
        await this.write(record);
        return { record };
      }
      console.error('[PersistentStorage]: Cannot read storage.json, using the defaults:', error);
      return { record, unreadable: error };
    }

    let parsed: ParsedStorage;
    try {
      parsed = parseStorageRecord(text);
    } catch (error) {
      console.error(`[PersistentStorage]: storage.json is broken, keeping it as ${BROKEN_STORAGE_COPY}:`, error);
      return this.replaceKeepingCopy(text, defaultStorageRecord());
    }
    const { record, leftOut } = parsed;
    if (leftOut.length === 0) return { record };
    console.warn(
      `[PersistentStorage]: Left out of the saved devices, as they lack a text id or name (storage.json is kept as ${BROKEN_STORAGE_COPY}):`,
      leftOut,
    );
    return this.replaceKeepingCopy(text, record);
  }

  /** Keeps the file's text as the broken copy, then writes `record` in its place; without the copy the file stays. */
  private async replaceKeepingCopy(text: string, record: StorageRecord): Promise<Loaded> {
    try {
      await writeTextFile(BROKEN_STORAGE_COPY, text, { baseDir: this.storageDirectory });
    } catch (copyError) {
      console.error(`[PersistentStorage]: Cannot keep a copy of the broken storage.json:`, copyError);
      return { record, unreadable: copyError };
    }
    await this.write(record);
    return { record };
  }

  private async write(record: StorageRecord): Promise<void> {
    try {
      await writeTextFile(this.filename, serialiseStorageRecord(record), { baseDir: this.storageDirectory });
    } catch (error) {
      console.error(`[PersistentStorage]: There was an error when calling "writeStorage": ${(error as Error).message}`);
    }
  }
}

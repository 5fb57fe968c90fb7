// The contents of the page's "storage.json": the saved headsets and three choices.
import type { SavedDevice, StoredConfig } from '../features/devicePanel/types';

export interface StorageRecord {
  config: StoredConfig;
  devices: SavedDevice[];
}

export function defaultStorageRecord(): StorageRecord {
  return {
    config: { saveToPath: '', lastSelectedDevice: null, lastSelectedProtocol: null },
    devices: [],
  };
}

/** The file's text: two-space indentation, no newline at the end. */
export function serialiseStorageRecord(record: StorageRecord): string {
  return JSON.stringify(record, null, 2);
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/**
 * The record a file's text holds. A member that is missing or of the wrong kind takes its
 * default; members we do not know stay, so a later write keeps them. Throws when the text is
 * not JSON or not an object.
 */
export function parseStorageRecord(text: string): StorageRecord {
  const parsed: unknown = JSON.parse(text);
  if (!isObject(parsed)) throw new Error('storage.json does not hold a JSON object');
  const defaults = defaultStorageRecord();
  const config = isObject(parsed.config) ? { ...defaults.config, ...parsed.config } : defaults.config;
  const devices = Array.isArray(parsed.devices) ? (parsed.devices as SavedDevice[]) : defaults.devices;
  const { config: _config, devices: _devices, ...others } = parsed;
  return { config: config as StoredConfig, devices, ...others };
}

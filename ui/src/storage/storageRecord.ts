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

/** A saved headset needs a text `id` (its address, never empty) and a text `name`; its settings may be missing. */
function isSavedDevice(value: unknown): value is SavedDevice {
  return isObject(value) && typeof value.id === 'string' && value.id !== '' && typeof value.name === 'string';
}

export interface ParsedStorage {
  record: StorageRecord;
  /** Entries of `devices` that are not saved headsets, left out of the record. */
  leftOut: unknown[];
}

/**
 * The record a file's text holds. A member that is missing or of the wrong kind takes its
 * default; members we do not know stay, so a later write keeps them. Entries of `devices` that
 * are not saved headsets are left out of the record and returned apart. Throws when the text is
 * not JSON or not an object.
 */
export function parseStorageRecord(text: string): ParsedStorage {
  const parsed: unknown = JSON.parse(text);
  if (!isObject(parsed)) throw new Error('storage.json does not hold a JSON object');
  const defaults = defaultStorageRecord();
  const config = isObject(parsed.config) ? { ...defaults.config, ...parsed.config } : defaults.config;
  const entries: unknown[] = Array.isArray(parsed.devices) ? parsed.devices : defaults.devices;
  const devices = entries.filter(isSavedDevice);
  const leftOut = entries.filter((entry) => !isSavedDevice(entry));
  const { config: _config, devices: _devices, ...others } = parsed;
  return { record: { config: config as StoredConfig, devices, ...others }, leftOut };
}

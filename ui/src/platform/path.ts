// Folder paths from the native side's path service.
import { invoke } from '../bridge/native';
import type { BaseDirectory } from './fs';

export function resolveDirectory(directory: BaseDirectory): Promise<string> {
  return invoke<string>('path|resolve_directory', { directory });
}

export function desktopDir(): Promise<string> {
  return resolveDirectory('Desktop');
}

export function appDataDir(): Promise<string> {
  return resolveDirectory('AppData');
}

/** The parts joined with the platform's separator. */
export function join(...paths: string[]): Promise<string> {
  return invoke<string>('path|join', { paths });
}

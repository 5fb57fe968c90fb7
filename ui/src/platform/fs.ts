// Text files through the native side's file service. Paths are relative to `baseDir`, or
// absolute when it is left out; the native side keeps every path inside the page's scope.
import { invoke } from '../bridge/native';

/** The folders a relative path may start from. */
export type BaseDirectory = 'AppData' | 'Desktop';

export interface FileOptions {
  baseDir?: BaseDirectory;
}

export function readTextFile(path: string, options: FileOptions = {}): Promise<string> {
  return invoke<string>('fs|read_text_file', { path, ...options });
}

/** Replaces the file whole: afterwards it holds the old text or the new one, never a part. */
export async function writeTextFile(path: string, contents: string, options: FileOptions = {}): Promise<void> {
  await invoke<null>('fs|write_text_file', { path, contents, ...options });
}

export async function mkdir(path: string, options: FileOptions & { recursive?: boolean } = {}): Promise<void> {
  await invoke<null>('fs|mkdir', { path, ...options, recursive: options.recursive ?? false });
}

export function exists(path: string, options: FileOptions = {}): Promise<boolean> {
  return invoke<boolean>('fs|exists', { path, ...options });
}

/** Whether a failed read failed only because the file is not there. */
export function isMissingFileError(error: unknown): boolean {
  return error instanceof Error && error.message.includes('No such file or directory');
}

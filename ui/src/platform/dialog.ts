// The native folder and file chooser, modal over the window.
import { invoke } from '../bridge/native';

export interface OpenDialogOptions {
  /** Choose folders instead of files. */
  directory?: boolean;
  multiple?: boolean;
  /** The folder the chooser opens in. */
  defaultPath?: string | null;
  title?: string | null;
}

/** Null when the user cancels; otherwise the chosen path, or the chosen paths when `multiple`. */
export function open(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return invoke<string | string[] | null>('dialog|open', {
    directory: options.directory ?? false,
    multiple: options.multiple ?? false,
    defaultPath: options.defaultPath ?? null,
    title: options.title ?? null,
  });
}

// An in-memory file system with the native side's rules: paths relative to a base folder or
// absolute, every path inside the application data folder or the desktop folder, no "..", and
// the shell's error texts. There are no symbolic links here, so a path is what it says.

export interface BaseFolders {
  appData: string;
  desktop: string;
}

export interface FileSystemSnapshot {
  files: Record<string, string>;
  folders: string[];
}

/** Joins parts with "/" and collapses repeated separators, as path|join does. */
export function joinPath(parts: string[]): string {
  return parts.join('/').replace(/\/{2,}/g, '/');
}

function trimTrailingSlash(path: string): string {
  return path.length > 1 ? path.replace(/\/+$/, '') : path;
}

function parentOf(path: string): string {
  const cut = path.lastIndexOf('/');
  return cut <= 0 ? '/' : path.slice(0, cut);
}

function isWithin(path: string, folder: string): boolean {
  return path === folder || path.startsWith(folder + '/');
}

export class FakeFileSystem {
  private readonly files = new Map<string, string>();
  private readonly folders = new Set<string>();

  constructor(readonly base: BaseFolders, snapshot?: FileSystemSnapshot) {
    for (const folder of snapshot?.folders ?? []) this.folders.add(folder);
    for (const [path, text] of Object.entries(snapshot?.files ?? {})) this.files.set(path, text);
    this.makeFolders(base.appData);
    this.makeFolders(base.desktop);
  }

  snapshot(): FileSystemSnapshot {
    return { files: Object.fromEntries(this.files), folders: [...this.folders] };
  }

  /** Puts a file in place as a test fixture, folders included; no scope check. */
  seed(path: string, contents: string): void {
    this.makeFolders(parentOf(path));
    this.files.set(path, contents);
  }

  resolveDirectory(name: unknown): string {
    if (name === 'AppData') return this.base.appData;
    if (name === 'Desktop') return this.base.desktop;
    throw new Error(`Unknown base folder "${String(name)}": expected "AppData" or "Desktop"`);
  }

  /** The absolute path a file operation touches, or the refusal the shell gives. */
  admit(path: unknown, baseDir: unknown): string {
    if (typeof path !== 'string') throw new Error('invalid args `path`: expected a string');
    let full: string;
    if (baseDir !== undefined && baseDir !== null) {
      if (path.startsWith('/')) throw new Error(`The path ${path} is absolute: a path with a baseDir is relative to it`);
      full = joinPath([this.resolveDirectory(baseDir), path]);
    } else {
      if (!path.startsWith('/')) throw new Error(`The path ${path} is relative: give a baseDir or an absolute path`);
      full = joinPath([path]);
    }
    full = trimTrailingSlash(full);
    if (full.split('/').includes('..')) throw new Error(`Refused: the path ${full} holds ".."`);
    const parts = full.split('/').filter((part) => part !== '.');
    full = trimTrailingSlash(parts.join('/') || '/');
    if (!isWithin(full, this.base.appData) && !isWithin(full, this.base.desktop)) {
      throw new Error(`Refused: the path ${full} is outside the page's file-system scope`);
    }
    return full;
  }

  read(path: string): string {
    const text = this.files.get(path);
    if (text === undefined) {
      throw new Error(`Failed to read ${path}: ${this.folders.has(path) ? 'Is a directory' : 'No such file or directory'}`);
    }
    return text;
  }

  write(path: string, contents: unknown): void {
    if (typeof contents !== 'string') throw new Error('invalid args `contents`: expected a string');
    if (!this.folders.has(parentOf(path))) throw new Error(`Failed to write ${path}: No such file or directory`);
    if (this.folders.has(path)) throw new Error(`Failed to write ${path}: Is a directory`);
    this.files.set(path, contents);
  }

  mkdir(path: string, recursive: unknown): void {
    if (typeof recursive !== 'boolean') throw new Error('invalid args `recursive`: expected a boolean');
    if (this.files.has(path)) throw new Error(`Failed to create the folder ${path}: a file is in the way`);
    if (recursive) {
      for (let folder = path; !this.folders.has(folder); folder = parentOf(folder)) {
        if (this.files.has(folder)) throw new Error(`Failed to create the folder ${path}: Not a directory`);
      }
      this.makeFolders(path);
      return;
    }
    if (this.folders.has(path)) throw new Error(`Failed to create the folder ${path}: it exists already`);
    if (!this.folders.has(parentOf(path))) throw new Error(`Failed to create the folder ${path}: No such file or directory`);
    this.folders.add(path);
  }

  exists(path: string): boolean {
    return this.files.has(path) || this.folders.has(path);
  }

  private makeFolders(path: string): void {
    for (let folder = trimTrailingSlash(path); ; folder = parentOf(folder)) {
      this.folders.add(folder);
      if (folder === '/') break;
    }
  }
}

// The platform services of the native side for tests: files and folders kept in memory under
// the base folders "AppData" and "Desktop", path joining and resolving. Use its `commands` with
// installFakeNative().
import type { CommandHandler } from './fakeNative';

export const FAKE_FOLDERS = {
  AppData: '/home/tester/.local/share/com.ostrelle',
  Desktop: '/home/tester/Desktop',
} as const;

export interface FakePlatformServices {
  commands: Record<string, CommandHandler>;
  /** File texts by full path. */
  files: Map<string, string>;
  folders: Set<string>;
  /** Full path of a file below a base folder. */
  pathOf(baseDir: keyof typeof FAKE_FOLDERS, path: string): string;
  /** The next `times` calls of `command` fail with `message`. */
  failNext(command: string, message: string, times?: number): void;
}

export function fakePlatformServices(): FakePlatformServices {
  const files = new Map<string, string>();
  const folders = new Set<string>(Object.values(FAKE_FOLDERS));
  const failures = new Map<string, { message: string; times: number }>();

  const pathOf = (baseDir: keyof typeof FAKE_FOLDERS, path: string) => `${FAKE_FOLDERS[baseDir]}/${path}`;
  const fullPath = (args: Record<string, unknown>) => {
    const baseDir = args.baseDir as keyof typeof FAKE_FOLDERS | undefined;
    const path = String(args.path);
    return baseDir ? pathOf(baseDir, path) : path;
  };
  const parentOf = (path: string) => path.slice(0, path.lastIndexOf('/'));

  const handlers: Record<string, CommandHandler> = {
    'fs|read_text_file': (args) => {
      const path = fullPath(args);
      const text = files.get(path);
      if (text === undefined) throw new Error(`Failed to read ${path}: No such file or directory`);
      return text;
    },
    'fs|write_text_file': (args) => {
      const path = fullPath(args);
      if (!folders.has(parentOf(path))) throw new Error(`Failed to write ${path}: No such file or directory`);
      files.set(path, String(args.contents));
      return null;
    },
    'fs|mkdir': (args) => {
      const path = fullPath(args);
      if (!args.recursive && !folders.has(parentOf(path))) {
        throw new Error(`Failed to create the folder ${path}: No such file or directory`);
      }
      for (let at = path; at.length > 0 && !folders.has(at); at = parentOf(at)) folders.add(at);
      return null;
    },
    'fs|exists': (args) => files.has(fullPath(args)) || folders.has(fullPath(args)),
    'path|resolve_directory': (args) => FAKE_FOLDERS[args.directory as keyof typeof FAKE_FOLDERS],
    'path|join': (args) => (args.paths as string[]).join('/').replace(/\/+/g, '/'),
  };

  const commands: Record<string, CommandHandler> = {};
  for (const [name, handler] of Object.entries(handlers)) {
    commands[name] = (args) => {
      const failure = failures.get(name);
      if (failure && failure.times > 0) {
        failure.times -= 1;
        throw new Error(failure.message);
      }
      return handler(args);
    };
  }

  return {
    commands,
    files,
    folders,
    pathOf,
    failNext: (command, message, times = 1) => failures.set(command, { message, times }),
  };
}

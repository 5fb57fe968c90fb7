import { describe, expect, it } from 'vitest';
import type { FakeNative } from '../test/fakeNative';
import { installNativeSide } from '../test/nativeSide';
import * as dialog from './dialog';
import * as fs from './fs';
import * as path from './path';
import * as process from './process';
import * as updater from './updater';

let native: FakeNative;

describe('platform service wrappers', () => {
  it('send each operation under its service name with the arguments the native side reads', async () => {
    native = installNativeSide({
      'fs|read_text_file': () => 'text',
      'fs|write_text_file': () => null,
      'fs|mkdir': () => null,
      'fs|exists': () => true,
      'path|resolve_directory': () => '/home/tester/Desktop',
      'path|join': () => '/a/b',
      'dialog|open': () => null,
      'process|restart': () => null,
      'process|exit': () => null,
    });
    await fs.readTextFile('storage.json', { baseDir: 'AppData' });
    await fs.writeTextFile('/abs/file.txt', 'x');
    await fs.mkdir('Ostrelle/Recordings', { baseDir: 'Desktop', recursive: true });
    await fs.mkdir('one', { baseDir: 'AppData' });
    await fs.exists('storage.json', { baseDir: 'AppData' });
    await path.desktopDir();
    await path.join('/a', 'b');
    await dialog.open({ directory: true, defaultPath: '/r' });
    await process.relaunch();
    await process.exit(3);

    expect(native.calls()).toEqual([
      { cmd: 'fs|read_text_file', args: { path: 'storage.json', baseDir: 'AppData' } },
      { cmd: 'fs|write_text_file', args: { path: '/abs/file.txt', contents: 'x' } },
      { cmd: 'fs|mkdir', args: { path: 'Ostrelle/Recordings', baseDir: 'Desktop', recursive: true } },
      { cmd: 'fs|mkdir', args: { path: 'one', baseDir: 'AppData', recursive: false } },
      { cmd: 'fs|exists', args: { path: 'storage.json', baseDir: 'AppData' } },
      { cmd: 'path|resolve_directory', args: { directory: 'Desktop' } },
      { cmd: 'path|join', args: { paths: ['/a', 'b'] } },
      { cmd: 'dialog|open', args: { directory: true, multiple: false, defaultPath: '/r', title: null } },
      { cmd: 'process|restart', args: {} },
      { cmd: 'process|exit', args: { code: 3 } },
    ]);
  });

  it('tells a missing file from other read failures', () => {
    expect(fs.isMissingFileError(new Error('Failed to read /x/storage.json: No such file or directory'))).toBe(true);
    expect(fs.isMissingFileError(new Error('Failed to read /x/storage.json: Permission denied'))).toBe(false);
    expect(fs.isMissingFileError('No such file or directory')).toBe(false);
  });
});

describe('updater', () => {
  it('hands the download progress to the caller, then stops listening', async () => {
    const progress: updater.DownloadEvent[] = [];
    let eventName = '';
    native = installNativeSide({
      'updater|download_and_install': (args) => {
        eventName = String(args.onEvent);
        native.emit(eventName, { event: 'Started', data: { contentLength: 10 } });
        native.emit(eventName, { event: 'Progress', data: { chunkLength: 10 } });
        native.emit(eventName, { event: 'Finished' });
        return null;
      },
    });
    await updater.downloadAndInstall((event) => progress.push(event));
    native.emit(eventName, { event: 'Finished' });

    expect(progress).toEqual([
      { event: 'Started', data: { contentLength: 10 } },
      { event: 'Progress', data: { chunkLength: 10 } },
      { event: 'Finished' },
    ]);
  });

  it('stops listening when the install fails, and passes the failure on', async () => {
    const progress: unknown[] = [];
    let eventName = '';
    native = installNativeSide({
      'updater|download_and_install': (args) => {
        eventName = String(args.onEvent);
        throw new Error('Package signature refused: bad signature');
      },
    });
    await expect(updater.downloadAndInstall((event) => progress.push(event))).rejects.toThrow('Package signature refused');
    native.emit(eventName, { event: 'Progress', data: { chunkLength: 1 } });
    expect(progress).toEqual([]);
  });

  it('answers null when no newer version is offered', async () => {
    native = installNativeSide({ 'updater|check': () => null });
    await expect(updater.check()).resolves.toBeNull();
  });
});

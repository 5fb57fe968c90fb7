import { act, fireEvent, render, screen } from '@testing-library/react';
import { Provider } from 'react-redux';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { makeStore, type AppStore } from '../../app/store';
import { fakePlatformServices, type FakePlatformServices } from '../../test/fakePlatformServices';
import type { CommandHandler, FakeNative } from '../../test/fakeNative';
import { installNativeSide } from '../../test/nativeSide';
import { setOutputDirectory } from '../devicePanel/devicePanelSlice';
import { SettingsPanel } from './SettingsPanel';

let native: FakeNative;
let services: FakePlatformServices;
let store: AppStore;

const storagePath = () => services.pathOf('AppData', 'storage.json');
const storedFolder = () => (JSON.parse(services.files.get(storagePath())!) as { config: { saveToPath: string } }).config.saveToPath;
const folderButton = () => screen.getByRole('button', { name: 'Save recordings to' });
const logLevelSelect = () => screen.getByRole<HTMLSelectElement>('combobox', { name: 'Log level' });
const chooserCalls = () => native.calls().filter((call) => call.cmd === 'dialog|open');
/** Lets the page's pending promises and any timers due by then run. */
const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

function renderPanel({ folder = '/home/tester/Desktop/Ostrelle/Recordings', activeRecording = false, commands = {} as Record<string, CommandHandler> } = {}) {
  services.files.set(storagePath(), JSON.stringify({ config: { saveToPath: folder, lastSelectedDevice: null, lastSelectedProtocol: null }, devices: [] }));
  native = installNativeSide({ ...services.commands, get_log_level: () => 'INFO', set_log_level: () => null, ...commands });
  store = makeStore();
  store.dispatch(setOutputDirectory(folder));
  return render(
    <Provider store={store}>
      <SettingsPanel activeRecording={activeRecording} />
    </Provider>,
  );
}

/** A folder chooser that answers each opening with the next of `answers`. */
function chooserAnswering(...answers: unknown[]): CommandHandler {
  return () => {
    const answer = answers.shift();
    if (answer instanceof Error) throw answer;
    return answer;
  };
}

beforeEach(() => {
  vi.useFakeTimers();
  for (const method of ['log', 'error'] as const) vi.spyOn(console, method).mockImplementation(() => {});
  services = fakePlatformServices();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('recordings folder', () => {
  it('stores only the last of two folders chosen within 500 ms, once the 500 ms have passed', async () => {
    renderPanel({ commands: { 'dialog|open': chooserAnswering('/data/first', ['/data/second', '/data/ignored']) } });
    fireEvent.click(folderButton());
    await advance(300);
    fireEvent.click(folderButton());
    await advance(499);
    expect(store.getState().devicePanel.outputDirectory).toBe('/home/tester/Desktop/Ostrelle/Recordings');

    await advance(1);
    expect(store.getState().devicePanel.outputDirectory).toBe('/data/second');
    expect(storedFolder()).toBe('/data/second');
    expect(native.calls().filter((call) => call.cmd === 'fs|write_text_file')).toHaveLength(1);
    expect(chooserCalls()[0].args).toEqual({ directory: true, multiple: false, defaultPath: '/home/tester/Desktop/Ostrelle/Recordings', title: null });
    expect(folderButton().textContent).toBe('/data/second');
    expect(screen.getByTitle('/data/second')).toBeTruthy();
  });

  it.each([
    ['cancelled', () => null],
    [
      'failing',
      () => {
        throw new Error('chooser unavailable');
      },
    ],
  ])('changes and writes nothing when the chooser is %s', async (_case, chooser) => {
    renderPanel({ commands: { 'dialog|open': chooser } });
    fireEvent.click(folderButton());
    await advance(1000);
    expect(chooserCalls()).toHaveLength(1);
    expect(store.getState().devicePanel.outputDirectory).toBe('/home/tester/Desktop/Ostrelle/Recordings');
    expect(native.commandNames()).not.toContain('fs|write_text_file');
  });

  it('still applies a folder chosen just before the panel goes away', async () => {
    const { unmount } = renderPanel({ commands: { 'dialog|open': () => '/data/late' } });
    fireEvent.click(folderButton());
    await advance(100);
    unmount();
    await advance(400);
    expect(store.getState().devicePanel.outputDirectory).toBe('/data/late');
    expect(storedFolder()).toBe('/data/late');
  });

  it('offers a choice without a starting folder while none is set', async () => {
    renderPanel({ folder: '', commands: { 'dialog|open': () => null } });
    expect(folderButton().textContent).toBe('Choose directory...');
    fireEvent.click(folderButton());
    await advance(0);
    expect(chooserCalls()[0].args.defaultPath).toBeNull();
  });

  it('is greyed and ignores clicks while a recording runs', async () => {
    renderPanel({ activeRecording: true, commands: { 'dialog|open': () => '/data/other' } });
    expect(folderButton()).toHaveProperty('disabled', true);
    expect(folderButton().className).toContain('opacity-50');
    fireEvent.click(folderButton());
    await advance(1000);
    expect(chooserCalls()).toEqual([]);
  });
});

describe('verbose logging', () => {
  it('reads and writes back the level once per opening, showing "INFO" until the answer', async () => {
    renderPanel({ commands: { get_log_level: () => 'DEBUG' } });
    expect(logLevelSelect().value).toBe('INFO');
    expect([...logLevelSelect().options].map((option) => option.value)).toEqual(['TRACE', 'DEBUG', 'INFO']);
    await advance(0);
    expect(logLevelSelect().value).toBe('DEBUG');
    expect(native.calls().filter((call) => call.cmd.endsWith('log_level'))).toEqual([
      { cmd: 'get_log_level', args: {} },
      { cmd: 'set_log_level', args: { level: 'DEBUG' } },
    ]);
  });

  it('shows the trace note only while "TRACE" is the confirmed level', async () => {
    let answerSet!: () => void;
    renderPanel();
    await advance(0);
    const note = () => screen.queryByText('Trace mode is for temporary use during debugging', { exact: false });

    native.commands.set_log_level = () => new Promise<null>((resolve) => (answerSet = () => resolve(null)));
    fireEvent.change(logLevelSelect(), { target: { value: 'TRACE' } });
    await advance(0);
    expect(logLevelSelect().value).toBe('INFO');
    expect(note()).toBeNull();

    answerSet();
    await advance(0);
    expect(logLevelSelect().value).toBe('TRACE');
    expect(note()?.textContent).toBe('Note: Trace mode is for temporary use during debugging');

    native.commands.set_log_level = () => null;
    fireEvent.change(logLevelSelect(), { target: { value: 'DEBUG' } });
    await advance(0);
    expect(note()).toBeNull();
  });
});

import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { BleCharacteristic } from '../../api/deviceCommandsApi';
import type { FakeNative } from '../../test/fakeNative';
import { installNativeSide, listenersOf } from '../../test/nativeSide';
import { BleDevToolPanel } from './BleDevToolPanel';

let native: FakeNative;

const CHARS: BleCharacteristic[] = [
  { uuid: 'c-ack', service: 's-1', props: 'Notify' },
  { uuid: 'c-cmd', service: 's-1', props: '' },
];

type RunCommand = (command: string, args: unknown[]) => unknown;

let characteristics: unknown;
let runCommand: RunCommand;
let subscribed: boolean;

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  characteristics = CHARS;
  runCommand = () => '';
  subscribed = true;
  native = installNativeSide({
    run_device_command: ({ command, args }) => runCommand(command as string, args as unknown[]),
    get_ble_characteristics: () => characteristics,
    ble_subscribe_characteristic: () => subscribed,
  });
});

const disabled = (element: HTMLElement) => (element as HTMLButtonElement).disabled;
const valueOf = (element: HTMLElement) => (element as HTMLInputElement).value;
const button = (name: string | RegExp) => screen.getByRole('button', { name });
const header = () => screen.getByRole('button', { name: /Dev Tool/ });
const calls = (cmd: string) => native.calls().filter((call) => call.cmd === cmd).map((call) => call.args);
const logLines = () => Array.from(screen.getByRole('log').children).filter((line) => line.textContent);

function renderPanel(isConnected = true) {
  return render(<BleDevToolPanel deviceId="dev1" isConnected={isConnected} />);
}

async function openWithStreamStopped() {
  renderPanel();
  fireEvent.click(header());
  fireEvent.click(button('Disable Raw Data Stream'));
  await screen.findByText('c-cmd');
}

describe('raw-mode dev tool: stream and discovery', () => {
  it('asks for the stream to be disabled first, then discovers at once after a successful disable', async () => {
    renderPanel();
    expect(screen.getByText('Enable Raw Data Stream').closest('[hidden]')).not.toBeNull();
    fireEvent.click(header());
    expect(header().getAttribute('aria-expanded')).toBe('true');
    expect(disabled(button('Refresh'))).toBe(true);
    expect(button('Refresh').getAttribute('title')).toBe('Disable the stream first');
    expect(screen.getByText('disable stream first')).toBeTruthy();
    expect(screen.getByText('Disable the stream, then click Refresh to discover characteristics.')).toBeTruthy();

    fireEvent.click(button('Enable Raw Data Stream'));
    expect(screen.getByText('enable_raw_mode…')).toBeTruthy();
    await screen.findByText('✓ enable_raw_mode');
    expect(screen.getAllByText('Streaming')).toHaveLength(2);
    expect(disabled(button('Enable Raw Data Stream'))).toBe(true);
    expect(calls('get_ble_characteristics')).toHaveLength(0);

    fireEvent.click(button('Disable Raw Data Stream'));
    await screen.findByText('✓ disable_raw_mode');
    await screen.findByText('c-ack', { selector: 'td' });
    expect(calls('run_device_command')).toEqual([
      { deviceId: 'dev1', command: 'enable_raw_mode', args: [] },
      { deviceId: 'dev1', command: 'disable_raw_mode', args: [] },
    ]);
    expect(calls('get_ble_characteristics')).toEqual([{ deviceId: 'dev1' }]);
    expect(screen.getAllByText('Stopped')).toHaveLength(2);
    expect(disabled(button('Refresh'))).toBe(false);
    expect(button('Refresh').hasAttribute('title')).toBe(false);
    expect(screen.queryByText('disable stream first')).toBeNull();
    // The first characteristic becomes every choice; an empty property list shows a dash.
    for (const label of ['Characteristic', 'Subscribe to characteristic', 'Read from characteristic']) {
      expect(valueOf(screen.getByLabelText(label))).toBe('c-ack');
    }
    const cmdRow = screen.getByText('c-cmd', { selector: 'td' }).closest('tr')!;
    expect(within(cmdRow).getByText('—')).toBeTruthy();
    expect(logLines().map((line) => line.textContent)).toEqual([
      expect.stringMatching(/^\d\d:\d\d:\d\d \[stream\] enable_raw_mode $/),
      expect.stringMatching(/\[stream\] disable_raw_mode $/),
    ]);
  });

  it('keeps the stream state and logs nothing when a stream command fails', async () => {
    renderPanel();
    fireEvent.click(header());
    fireEvent.click(button('Disable Raw Data Stream'));
    await screen.findByText('c-ack', { selector: 'td' });
    runCommand = () => {
      throw new Error('Failed to run command');
    };
    fireEvent.click(button('Enable Raw Data Stream'));
    await screen.findByText('✗ Failed to run command');
    expect(screen.getAllByText('Stopped')).toHaveLength(2);
    expect(logLines()).toHaveLength(1);
  });

  it('keeps choices made before when a later discovery finds a different list', async () => {
    await openWithStreamStopped();
    fireEvent.change(screen.getByLabelText('Characteristic'), { target: { value: 'c-cmd' } });
    characteristics = [{ uuid: 'c-new', service: 's-2', props: 'Read' }];
    fireEvent.click(button('Refresh'));
    await screen.findByText('c-new', { selector: 'td' });
    expect(screen.getByText('1 char')).toBeTruthy();

    fireEvent.click(button('Send'));
    await screen.findByText('✓ 0 byte(s) returned');
    expect(calls('run_device_command').at(-1)).toEqual({ deviceId: 'dev1', command: 'c-cmd', args: [] });
    fireEvent.click(button('Read'));
    await screen.findByText('✓ (empty)');
    expect(calls('run_device_command').at(-1)?.command).toBe('c-ack');
  });

  it('counts the characteristics in the header and shows a discovery that answered no list', async () => {
    await openWithStreamStopped();
    expect(screen.getByText('2 chars')).toBeTruthy();
    characteristics = { not: 'a list' };
    fireEvent.click(button('Refresh'));
    expect(await screen.findByText(/^Failed: /)).toBeTruthy();
    expect(screen.getByText('c-ack', { selector: 'td' })).toBeTruthy();
  });

  it('offers nothing while not connected', () => {
    renderPanel(false);
    fireEvent.click(header());
    for (const name of ['Enable Raw Data Stream', 'Disable Raw Data Stream', 'Refresh', 'Send', 'Subscribe', 'Read']) {
      expect(disabled(button(name))).toBe(true);
    }
    expect(screen.getAllByText('Connect a device first.')).toHaveLength(2);
    expect(native.calls()).toEqual([]);
  });
});

describe('raw-mode dev tool: write, read and subscribe', () => {
  it('sends the parsed bytes and shows the answer in hex', async () => {
    await openWithStreamStopped();
    runCommand = () => [1, 171];
    fireEvent.change(screen.getByLabelText('Bytes (hex, space-separated)'), { target: { value: '0x1f, 2' } });
    expect(screen.getByText('Parsed: 1F 02')).toBeTruthy();
    fireEvent.click(button('Send'));
    expect(disabled(button('Sending…'))).toBe(true);
    await screen.findByText('✓ 2 byte(s) returned');
    expect(calls('run_device_command').at(-1)).toEqual({ deviceId: 'dev1', command: 'c-ack', args: [31, 2] });
    expect(screen.getByText('Response:').nextSibling?.textContent).toBe('01 AB');
    expect(logLines().at(-1)?.textContent).toMatch(/\[write\] c-ack 01 AB$/);
  });

  it('answers "(empty)" for an empty answer and sends a blank entry as an empty list', async () => {
    await openWithStreamStopped();
    fireEvent.click(button('Send'));
    await screen.findByText('✓ 0 byte(s) returned');
    expect(calls('run_device_command').at(-1)?.args).toEqual([]);
    expect(screen.getByText('Response:').nextSibling?.textContent).toBe('(empty)');
  });

  it.each([
    ['zz', 'Parsed: —', 'Invalid hex bytes'],
    ['100', 'Parsed: 100', 'Byte values must be between 00 and FF'],
    ['01 -1', 'Parsed: 01 -1', 'Byte values must be between 00 and FF'],
  ])('refuses the entry %j without sending', async (text, parsed, status) => {
    await openWithStreamStopped();
    const before = native.calls().length;
    fireEvent.change(screen.getByLabelText('Bytes (hex, space-separated)'), { target: { value: text } });
    expect(screen.getByText(parsed)).toBeTruthy();
    fireEvent.click(button('Send'));
    expect(screen.getByText(status)?.classList.contains('text-gray-400')).toBe(true);
    await act(async () => {});
    expect(native.calls().length).toBe(before);
  });

  it('shows a failed write and clears the previous response', async () => {
    await openWithStreamStopped();
    fireEvent.click(button('Send'));
    await screen.findByText('Response:');
    const logged = logLines().length;
    runCommand = () => {
      throw new Error('Failed to run command');
    };
    fireEvent.click(button('Send'));
    await screen.findByText('✗ Failed to run command');
    expect(screen.getByText('✗ Failed to run command')?.classList.contains('text-red-500')).toBe(true);
    expect(screen.queryByText('Response:')).toBeNull();
    expect(logLines()).toHaveLength(logged);
  });

  it('puts a preset into the entry, replacing what was there', async () => {
    await openWithStreamStopped();
    const entry = screen.getByLabelText('Bytes (hex, space-separated)');
    fireEvent.change(entry, { target: { value: 'ff' } });
    fireEvent.change(screen.getByLabelText('Command presets'), { target: { value: '1' } });
    expect(valueOf(entry)).toBe('09 9A 03 36 00');
    fireEvent.change(screen.getByLabelText('Command presets'), { target: { value: '10' } });
    expect(valueOf(entry)).toBe('');
    expect(screen.getByText('Parsed:')).toBeTruthy();
  });

  it('reads the chosen characteristic and logs the answer', async () => {
    await openWithStreamStopped();
    runCommand = () => [1, 2];
    fireEvent.click(button('Read'));
    await screen.findByText('✓ 01 02');
    expect(calls('run_device_command').at(-1)).toEqual({ deviceId: 'dev1', command: 'c-ack', args: [] });
    expect(logLines().at(-1)?.textContent).toMatch(/\[read\] c-ack 01 02$/);

    runCommand = () => '';
    fireEvent.click(button('Read'));
    await screen.findByText('✓ (empty)');
    runCommand = () => {
      throw new Error('boom');
    };
    fireEvent.click(button('Read'));
    await screen.findByText('✗ boom');
  });

  it('reports the answer of a subscription and logs nothing', async () => {
    await openWithStreamStopped();
    const logged = logLines().length;
    fireEvent.click(button('Subscribe'));
    expect(screen.getByText('Subscribing…')).toBeTruthy();
    await screen.findByText('✓ Subscribed');
    subscribed = false;
    fireEvent.click(button('Subscribe'));
    await screen.findByText('✗ Subscribe failed');
    expect(calls('ble_subscribe_characteristic')).toEqual([
      { deviceId: 'dev1', charUuid: 'c-ack' },
      { deviceId: 'dev1', charUuid: 'c-ack' },
    ]);
    expect(logLines()).toHaveLength(logged);
  });
});

describe('raw-mode dev tool: response log and lifetime', () => {
  it('logs command objects of device-data-update while expanded, at most 100, and highlights the subscribed one', async () => {
    await openWithStreamStopped();
    fireEvent.click(button('Clear'));
    expect(screen.getByText('No responses yet.')).toBeTruthy();
    act(() => {
      native.emit('device-data-update', [{ commandType: 'batch' }]);
      for (let n = 1; n <= 101; n++) native.emit('device-data-update', { commandType: `cmd-${n}`, raw: [n] });
    });
    const lines = logLines();
    expect(lines).toHaveLength(100);
    expect(lines[0]?.textContent).toMatch(/\[async\] cmd-2 02$/);
    expect(lines[99]?.textContent).toMatch(/\[async\] cmd-101 65$/);

    act(() => native.emit('device-data-update', { command_type: 'c-ack' }));
    expect(logLines().at(-1)?.classList.contains('text-orange-300')).toBe(true);
    expect(logLines().at(-2)?.classList.contains('text-gray-300')).toBe(true);
  });

  it('keeps its state across collapse and expand, and listens only while expanded and mounted', async () => {
    const { unmount } = renderPanel();
    expect(listenersOf('device-data-update')).toBe(0);
    fireEvent.click(header());
    expect(listenersOf('device-data-update')).toBe(1);
    fireEvent.click(button('Disable Raw Data Stream'));
    await screen.findByText('c-ack', { selector: 'td' });
    fireEvent.change(screen.getByLabelText('Subscribe to characteristic'), { target: { value: 'c-cmd' } });
    fireEvent.change(screen.getByLabelText('Bytes (hex, space-separated)'), { target: { value: '0A' } });

    fireEvent.click(header());
    expect(listenersOf('device-data-update')).toBe(0);
    expect(screen.getByText('2 chars')).toBeTruthy();
    expect(within(header()).queryByText('Stopped')).toBeNull();
    act(() => native.emit('device-data-update', { commandType: 'unseen' }));

    fireEvent.click(header());
    expect(within(header()).getByText('Stopped')).toBeTruthy();
    expect(valueOf(screen.getByLabelText('Subscribe to characteristic'))).toBe('c-cmd');
    expect(valueOf(screen.getByLabelText('Bytes (hex, space-separated)'))).toBe('0A');
    expect(logLines()).toHaveLength(1);
    expect(calls('get_ble_characteristics')).toHaveLength(1);

    unmount();
    expect(listenersOf('device-data-update')).toBe(0);
  });
});

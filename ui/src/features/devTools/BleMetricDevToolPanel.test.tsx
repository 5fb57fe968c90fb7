import { act, fireEvent, render, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { BleCharacteristic } from '../../api/deviceCommandsApi';
import type { FakeNative } from '../../test/fakeNative';
import { installNativeSide } from '../../test/nativeSide';
import { BleMetricDevToolPanel } from './BleMetricDevToolPanel';

let native: FakeNative;

const CHARS: BleCharacteristic[] = [
  { uuid: 'm-cmd', service: 's-1', props: 'Write' },
  { uuid: 'm-eeg', service: 's-1', props: '' },
];

let characteristics: unknown;
let written: () => unknown;
let subscribed: boolean;

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  characteristics = CHARS;
  written = () => true;
  subscribed = true;
  native = installNativeSide({
    get_ble_characteristics: () => characteristics,
    ble_write_characteristic: () => written(),
    ble_subscribe_characteristic: () => subscribed,
  });
});

const button = (name: string) => screen.getByRole('button', { name });
const disabled = (element: HTMLElement) => (element as HTMLButtonElement).disabled;
const valueOf = (element: HTMLElement) => (element as HTMLInputElement).value;
const header = () => screen.getByRole('button', { name: /Dev Tool/ });
const bytesEntry = () => screen.getByLabelText('Bytes (hex, space-separated)');
const calls = (cmd: string) => native.calls().filter((call) => call.cmd === cmd).map((call) => call.args);

async function openConnected() {
  const view = render(<BleMetricDevToolPanel deviceId="m1" isConnected />);
  fireEvent.click(header());
  await screen.findByText('m-eeg', { selector: 'td' });
  return view;
}

describe('metric-mode dev tool: discovery', () => {
  it('discovers when opened while connected and gives every section the first characteristic', async () => {
    render(<BleMetricDevToolPanel deviceId="m1" isConnected />);
    expect(calls('get_ble_characteristics')).toEqual([]);
    fireEvent.click(header());
    await screen.findByText('2 chars discovered');
    expect(calls('get_ble_characteristics')).toEqual([{ deviceId: 'm1' }]);
    expect(valueOf(screen.getByLabelText('Characteristic'))).toBe('m-cmd');
    for (const select of screen.getAllByLabelText('Subscribe to characteristic')) expect(valueOf(select)).toBe('m-cmd');
    expect(screen.getByText('m-eeg', { selector: 'td' }).closest('tr')?.textContent).toBe('m-eegs-1—');
    expect(screen.queryByText('— connect & refresh —')).toBeNull();
  });

  it('keeps its choices across discoveries and a detach', async () => {
    const { rerender } = await openConnected();
    fireEvent.change(screen.getAllByLabelText('Subscribe to characteristic')[1], { target: { value: 'm-eeg' } });
    characteristics = [{ uuid: 'm-other', service: 's-2', props: 'Read' }];
    fireEvent.click(button('Refresh'));
    await screen.findByText('1 char discovered');

    rerender(<BleMetricDevToolPanel deviceId="m1" isConnected={false} />);
    expect(screen.getByText('1 char discovered')).toBeTruthy();
    rerender(<BleMetricDevToolPanel deviceId="m1" isConnected />);
    fireEvent.click(screen.getAllByRole('button', { name: 'Subscribe' })[1]);
    await screen.findByText('✓ Subscribed');
    expect(calls('ble_subscribe_characteristic')).toEqual([{ deviceId: 'm1', charUuid: 'm-eeg' }]);
    expect(calls('get_ble_characteristics')).toHaveLength(2);
  });

  it('waits for a connection and a device id before it discovers', async () => {
    const { rerender } = render(<BleMetricDevToolPanel deviceId="m1" isConnected={false} />);
    fireEvent.click(header());
    expect(screen.getByText('Connect a device first.')).toBeTruthy();
    expect(screen.getAllByText('— connect & refresh —')).toHaveLength(3);
    expect(disabled(button('Refresh'))).toBe(true);
    rerender(<BleMetricDevToolPanel deviceId="" isConnected />);
    await act(async () => {});
    expect(screen.getByText('Click Refresh to discover characteristics.')).toBeTruthy();
    expect(calls('get_ble_characteristics')).toEqual([]);
    rerender(<BleMetricDevToolPanel deviceId="m1" isConnected />);
    fireEvent.click(button('Refresh'));
    await screen.findByText('2 chars discovered');
  });
});

describe('metric-mode dev tool: write', () => {
  it('sends the preset start bytes it opens with', async () => {
    await openConnected();
    expect(screen.getByText('Parsed: 09 9A 03 35 00')).toBeTruthy();
    fireEvent.click(button('Send'));
    expect(screen.getByText('Sending…', { selector: 'button' })).toBeTruthy();
    await screen.findByText('✓ Sent 5 byte(s)');
    expect(calls('ble_write_characteristic')).toEqual([{ deviceId: 'm1', charUuid: 'm-cmd', bytes: [9, 154, 3, 53, 0] }]);
    expect(screen.getByText('✓ Sent 5 byte(s)').classList.contains('text-emerald-600')).toBe(true);

    written = () => false;
    fireEvent.click(button('Send'));
    await screen.findByText('✗ Write rejected');
  });

  it.each([
    ['an emptied entry', '', 'Parsed:', 'Invalid hex bytes'],
    ['text that is not hex', 'zz', 'Parsed: —', 'Invalid hex bytes'],
    ['a value above FF', '1FF', 'Parsed: 1FF', 'Byte values must be between 00 and FF'],
    ['a negative value', '01 -1', 'Parsed: 01 -1', 'Byte values must be between 00 and FF'],
  ])('refuses %s without writing', async (_case, text, parsed, status) => {
    await openConnected();
    fireEvent.change(bytesEntry(), { target: { value: text } });
    expect(screen.getByText(parsed)).toBeTruthy();
    fireEvent.click(button('Send'));
    expect(screen.getByText(status)).toBeTruthy();
    await act(async () => {});
    expect(calls('ble_write_characteristic')).toEqual([]);
  });

  it('empties the entry for a preset without bytes and keeps showing the chosen preset', async () => {
    await openConnected();
    const presets = screen.getByLabelText('Command presets');
    fireEvent.change(presets, { target: { value: '20' } });
    expect(valueOf(bytesEntry())).toBe('');
    expect((presets as HTMLSelectElement).selectedOptions[0].textContent).toBe('get_battery_level      (Drussel)');
    fireEvent.click(button('Send'));
    expect(screen.getByText('Invalid hex bytes')).toBeTruthy();
  });

  it('reports a subscription the native side refused', async () => {
    await openConnected();
    subscribed = false;
    fireEvent.click(screen.getAllByRole('button', { name: 'Subscribe' })[0]);
    expect(screen.getByText('Subscribing…')).toBeTruthy();
    await screen.findByText('✗ Subscribe failed');
    expect(screen.getByText('✗ Subscribe failed').classList.contains('text-red-500')).toBe(true);
  });

  it('keeps the entry and the status lines across collapse and expand', async () => {
    await openConnected();
    fireEvent.change(bytesEntry(), { target: { value: '0A 0B' } });
    fireEvent.click(button('Send'));
    await screen.findByText('✓ Sent 2 byte(s)');
    fireEvent.click(header());
    expect(header().getAttribute('aria-expanded')).toBe('false');
    fireEvent.click(header());
    expect(valueOf(bytesEntry())).toBe('0A 0B');
    expect(screen.getByText('✓ Sent 2 byte(s)')).toBeTruthy();
    expect(calls('get_ble_characteristics')).toHaveLength(1);
  });
});

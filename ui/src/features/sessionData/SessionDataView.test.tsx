import { render, screen } from '@testing-library/react';
import { Provider } from 'react-redux';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { makeStore, type AppStore } from '../../app/store';
import type { DataPacket } from '../../constants/packets';
import { setProtocolOutcome } from '../../test/thunkOutcomes';
import { setPacketLoss } from '../devicePanel/devicePanelSlice';
import { SessionDataView } from './SessionDataView';
import { formatTimeOffset } from './formatTimeOffset';
import { inferPacketProtocol } from './inferPacketProtocol';

let store: AppStore;

beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => {});
  store = makeStore();
});

function show(data: DataPacket | null, { protocol = null as string | null, packetLoss = null as number | null, dataStopped = false } = {}) {
  store.dispatch(setProtocolOutcome.fulfilled(protocol));
  store.dispatch(setPacketLoss(packetLoss));
  return render(
    <Provider store={store}>
      <SessionDataView data={data} dataStopped={dataStopped} />
    </Provider>,
  );
}

const strovaPacket: DataPacket = { featureStatus: 0, ch1RawEEG: 1.234, ch12RawEEG: -7 };
const pavikPacket: DataPacket = { accelerometerX: 1, ch12RawEEG: 2, timestampOffset: 3_723_004 };
const drusselPacket: DataPacket = { contactMicrophoneCh1: 3.456, accelerometerX: 9.81, gyroscopeZ: -0.5 };

/** Which view shows: the grid alone, the grid with tiles, or tiles without a grid. */
function shownView(): string {
  const grid = screen.queryByText('EEG Channels') !== null;
  const tiles = screen.queryByText('Accelerometer') !== null;
  if (grid && !tiles) return 'Strova';
  if (grid && tiles) return 'PAVIK';
  if (tiles) return 'Drussel';
  return 'none';
}

describe('view choice', () => {
  it.each([
    ['a selected protocol wins over the packet', strovaPacket, 'ProtocolDrussel', 'Drussel'],
    ['the main model selected shows any packet as channels', drusselPacket, 'ProtocolStrova', 'Strova'],
    ['no selection: featureStatus wins over contactMicrophoneCh1', { ...drusselPacket, featureStatus: 1 }, null, 'Strova'],
    ['no selection: accelerometer and channel 12', pavikPacket, null, 'PAVIK'],
    ['no selection: contact microphone', drusselPacket, null, 'Drussel'],
    ['no selection: accelerometer without channel 12', { accelerometerX: 1 }, null, 'Drussel'],
    ['an empty selection counts as none', pavikPacket, '', 'PAVIK'],
  ])('%s', (_, packet, protocol, view) => {
    show(packet, { protocol });
    expect(shownView()).toBe(view);
  });

  it('names a protocol without a view in a warning and shows "Unsupported protocol data"', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    show(strovaPacket, { protocol: 'ProtocolOther' });
    expect(screen.getByText('Unsupported protocol data')).toBeTruthy();
    expect(warn).toHaveBeenCalledWith('No session data component found for protocol: ProtocolOther');
  });

  it('shows the waiting line with its dots once the data has stopped, and nothing without a packet', () => {
    const { container, rerender } = show(strovaPacket, { dataStopped: true });
    expect(container.textContent).toBe('Waiting for data...');
    expect([...container.querySelectorAll('p > span > span')].map((dot) => dot.className)).toEqual([
      'animate-dot-1',
      'animate-dot-2',
      'animate-dot-3',
    ]);
    rerender(
      <Provider store={store}>
        <SessionDataView data={null} dataStopped />
      </Provider>,
    );
    expect(container.innerHTML).toBe('');
  });
});

describe('packet values', () => {
  it('shows every channel with two decimals and "µV", 0.00 for a channel the packet lacks', () => {
    show(drusselPacket, { protocol: 'ProtocolStrova' });
    const cells = [...document.querySelectorAll('.grid-cols-4 > div')].map((cell) => cell.textContent);
    expect(cells).toHaveLength(12);
    expect(cells[0]).toBe('Channel 10.00 µV');
    expect(cells[11]).toBe('Channel 120.00 µV');
  });

  it("shows the third family's tiles with their labels, units and defaults", () => {
    const { container } = show({ ...drusselPacket, heartRate: 72 });
    const text = container.textContent;
    for (const expected of ['(m/s²)', '(°/s)', '9.81', '-0.50', '3.46 µV', 'CM1', 'CM2', 'Contact Mic 1', '0.00 µV', 'Accel', 'Gyro', 'HR', 'Event', 'N/A']) {
      expect(text).toContain(expected);
    }
    expect(screen.getByText('Heart Rate').parentElement?.parentElement?.textContent).toBe('Heart RateHR--BPM');
    // "Packet Loss" has no shorter label.
    expect(screen.getAllByText('Packet Loss')).toHaveLength(2);
  });

  it.each([
    [0, 'N/A'],
    [null, 'N/A'],
    [undefined, 'N/A'],
    [65_007, '00:01:05:007'],
    [3_723_004, '01:02:03:004'],
    [360_000_000, '100:00:00:000'],
  ])('formatTimeOffset(%s) is %s', (ms, text) => {
    expect(formatTimeOffset(ms)).toBe(text);
  });

  it('shows the start-time offset of the packet', () => {
    show(pavikPacket);
    expect(screen.getByText('01:02:03:004')).toBeTruthy();
  });

  it.each([
    [5.04, '5.0%', '#F59E0B'],
    [10, '10.0%', '#F59E0B'],
    [10.01, '10.0%', '#EF4444'],
    [5, '5.0%', '#10B981'],
    [2.5, '2.5%', '#10B981'],
    [null, '--', '#9CA3AF'],
  ])('packet loss %s shows %s with the dot %s', (loss, text, colour) => {
    show(drusselPacket, { packetLoss: loss });
    const tile = screen.getAllByText('Packet Loss')[0].parentElement!.parentElement!;
    expect(tile.textContent).toBe(`Packet LossPacket Loss${text}`);
    expect((tile.querySelector('[data-indicator]') as HTMLElement).style.backgroundColor).toBe(hexToRgb(colour));
  });

  it.each([
    [{}, '0', '#EF4444'],
    [{ eventMarker: 0 }, '0', '#EF4444'],
    [{ eventMarker: 3 }, '3', '#10B981'],
  ])('event marker of %o shows %s with the dot %s', (marker, text, colour) => {
    show({ ...pavikPacket, ...marker });
    const tile = screen.getByText('Event Marker').parentElement!.parentElement!;
    expect(tile.textContent).toBe(`Event MarkerEvent${text}`);
    expect((tile.querySelector('[data-indicator]') as HTMLElement).style.backgroundColor).toBe(hexToRgb(colour));
  });
});

describe('inferPacketProtocol', () => {
  it('counts a key by its presence, whatever its value', () => {
    expect(inferPacketProtocol({ featureStatus: null as unknown as number })).toBe('ProtocolStrova');
    expect(inferPacketProtocol({ ch12RawEEG: 1 })).toBe('ProtocolDrussel');
  });
});

function hexToRgb(hex: string): string {
  const [r, g, b] = [1, 3, 5].map((at) => parseInt(hex.slice(at, at + 2), 16));
  return `rgb(${r}, ${g}, ${b})`;
}

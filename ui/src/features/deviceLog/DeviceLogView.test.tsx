import { act, fireEvent, render, screen } from '@testing-library/react';
import { Provider } from 'react-redux';
import { beforeEach, describe, expect, it } from 'vitest';
import { makeStore, type AppStore } from '../../app/store';
import { addDeviceLog } from '../devicePanel/devicePanelSlice';
import type { DeviceLogEntry } from '../devicePanel/types';
import { DeviceLogRow } from './DeviceLogRow';
import { DeviceLogView } from './DeviceLogView';

let store: AppStore;

beforeEach(() => {
  store = makeStore();
});

function renderView() {
  render(
    <Provider store={store}>
      <DeviceLogView />
    </Provider>,
  );
}

const addLog = (content: string, timestamp: string, type: DeviceLogEntry['type'] = 'info') =>
  act(() => {
    store.dispatch(addDeviceLog({ type, content, timestamp }));
  });

const rowTexts = () => screen.queryAllByRole('listitem').map((row) => row.lastElementChild!.textContent);

describe('DeviceLogView', () => {
  it('lists entries oldest first, drops a repeat within a second, and clears', () => {
    renderView();
    expect(screen.getByText('No device logs available')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Clear' })).toBeNull();

    addLog('Device attached', '2026-03-01T10:00:00.000Z');
    addLog('Device attached', '2026-03-01T10:00:00.900Z');
    addLog('enable_raw_mode sent', '2026-03-01T10:00:01.000Z');
    addLog('Device attached', '2026-03-01T10:00:01.000Z');
    expect(rowTexts()).toEqual(['[INFO] Device Attached', '[INFO] Enable Raw Mode Sent', '[INFO] Device Attached']);

    fireEvent.click(screen.getByRole('button', { name: 'Clear' }));
    expect(screen.getByText('No device logs available')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Clear' })).toBeNull();

    addLog('LSL outlet ready', '2026-03-01T10:05:00.000Z');
    expect(rowTexts()).toEqual(['[INFO] Lsl Outlet Ready']);
  });
});

describe('DeviceLogRow', () => {
  it.each([
    ['info', 'bg-indigo-50', 'text-blue-600', '[INFO] '],
    ['warning', 'bg-amber-50', 'text-yellow-400', '[WARNING] '],
    ['error', 'bg-red-50', 'text-red-600', '[ERROR] '],
    ['success', 'bg-indigo-50', 'text-gray-600', '[SUCCESS] '],
  ])('a %s entry has its own colours', (type, rowColour, labelColour, label) => {
    const log = { id: '1', type, content: 'x', timestamp: '2026-03-01T10:00:00.000Z' } as DeviceLogEntry;
    render(<DeviceLogRow log={log} />);
    const row = screen.getByRole('listitem');
    expect(row.classList).toContain(rowColour);
    const labelElement = screen.getByText(label.trim());
    expect(labelElement.textContent).toBe(label);
    expect(labelElement.classList).toContain(labelColour);
  });

  it('shows a native local time and a page UTC time of the same moment alike, as hour and minute', () => {
    const moment = new Date(2026, 2, 1, 15, 7, 42, 120);
    const pad = (value: number, width = 2) => String(value).padStart(width, '0');
    const nativeLocal = `${moment.getFullYear()}-${pad(moment.getMonth() + 1)}-${pad(moment.getDate())}T15:07:42.120`;
    render(
      <ul>
        <DeviceLogRow log={{ id: '1', type: 'info', content: 'a', timestamp: nativeLocal }} />
        <DeviceLogRow log={{ id: '2', type: 'info', content: 'b', timestamp: moment.toISOString() }} />
      </ul>,
    );
    const times = screen.getAllByRole('listitem').map((row) => row.firstElementChild!.textContent);
    expect(times[0]).toBe(times[1]);
    expect(times[0]).toMatch(/^03:07\s?PM$/i);
  });
});

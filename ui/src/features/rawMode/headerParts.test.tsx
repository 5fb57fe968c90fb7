import { render, screen } from '@testing-library/react';
import { Provider } from 'react-redux';
import { beforeEach, describe, expect, it } from 'vitest';
import { makeStore, type AppStore } from '../../app/store';
import { setDeviceMode, setLsl } from '../devicePanel/devicePanelSlice';
import type { SelectedDevice } from '../devicePanel/types';
import { BatteryIndicator } from './BatteryIndicator';
import { DeviceHeader } from './DeviceHeader';
import { FirmwareBadge } from './FirmwareBadge';

let store: AppStore;
beforeEach(() => {
  store = makeStore();
});

function renderHeader(device: SelectedDevice | null) {
  render(
    <Provider store={store}>
      <DeviceHeader device={device} currentStatus={device?.status} />
    </Provider>,
  );
}

const pill = (prefix: string) => screen.getByText((text) => text.startsWith(prefix));

describe('DeviceHeader pills', () => {
  it.each([
    ['absent', undefined, 'Interpolation On'],
    ['null', null, 'Interpolation On'],
    ['false', false, 'Interpolation Off'],
    ['true', true, 'Interpolation On'],
  ])('interpolation %s shows as the attach sends it', (_case, enableInterpolation, text) => {
    renderHeader({ id: 'AA', name: 'Headset AA', status: 'connected', enableInterpolation: enableInterpolation as boolean | undefined });
    expect(pill('Interpolation').textContent).toBe(text);
    expect(pill('Interpolation').classList).toContain(text.endsWith('On') ? 'bg-emerald-50' : 'bg-gray-100');
  });

  it.each([
    ['the device says off', false, true, 'LSL Disabled'],
    ['the device says on', true, false, 'LSL Streaming'],
    ['absent, the panel says off', undefined, false, 'LSL Disabled'],
    ['absent, the panel says on', undefined, true, 'LSL Streaming'],
  ])('LSL: %s', (_case, enableLsl, panelLsl, text) => {
    store.dispatch(setLsl(panelLsl));
    renderHeader({ id: 'AA', name: 'Headset AA', status: 'connected', enableLsl: enableLsl as boolean | undefined });
    expect(pill('LSL').textContent).toBe(text);
  });

  it('shows the mode only while one is set', () => {
    renderHeader({ id: 'AA', name: 'Headset AA', status: 'connected', protocol: 'ProtocolPAVIK' });
    expect(screen.queryByText((text) => text.startsWith('Mode:'))).toBeNull();
    expect(screen.getByText('PAVIK Protocol')).toBeTruthy();
  });

  it('shows RAW for raw mode', () => {
    store.dispatch(setDeviceMode('raw'));
    renderHeader({ id: 'AA', name: 'Headset AA', status: 'connected' });
    expect(pill('Mode:').textContent).toBe('Mode: RAW');
  });

  it('keeps rendering a detached record without id or name', () => {
    renderHeader({ status: 'disconnected', connectionState: 'disconnected', osStatus: 'Not Connected' });
    expect(screen.getByRole('heading').textContent).toBe('Select a device');
    expect(screen.getByText('Unknown protocol')).toBeTruthy();
    expect(screen.getByText('Detached')).toBeTruthy();
    expect(screen.queryByRole('img', { name: /Battery/ })).toBeNull();
  });
});

describe('BatteryIndicator', () => {
  it.each([
    [80.4, '80%', 'bg-green-400'],
    [75, '75%', 'bg-yellow-300'],
    [20.6, '21%', 'bg-yellow-300'],
    [20, '20%', 'bg-red-400'],
    [140, '100%', 'bg-green-400'],
    [-3, '0%', 'bg-red-400'],
  ])('level %s shows as %s', (batteryLevel, text, colour) => {
    render(<BatteryIndicator deviceId="AA" batteryLevel={batteryLevel} />);
    const battery = screen.getByRole('img');
    expect(battery.textContent).toBe(text);
    const fill = battery.firstElementChild as HTMLElement;
    expect(fill.classList).toContain(colour);
    expect(fill.style.width).toBe(text);
  });

  it.each([
    ['no level', 'AA', null],
    ['a level that is not a number', 'AA', Number.NaN],
    ['no device', undefined, 50],
  ])('shows nothing with %s', (_case, deviceId, batteryLevel) => {
    const { container } = render(<BatteryIndicator deviceId={deviceId} batteryLevel={batteryLevel} />);
    expect(container.childElementCount).toBe(0);
  });
});

describe('FirmwareBadge', () => {
  it('shows "v" and the version, and nothing while it is unknown', () => {
    const { container, rerender } = render(<FirmwareBadge version={null} />);
    expect(container.childElementCount).toBe(0);
    rerender(<FirmwareBadge version="2.4.1" />);
    expect(container.textContent).toBe('v2.4.1');
  });
});

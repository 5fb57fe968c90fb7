import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { Provider } from 'react-redux';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { forwardNativeEvents } from '../bridge/events';
import { invoke, listen } from '../bridge/native';
import { App } from './App';
import { makeStore } from './store';

vi.mock('../bridge/native', () => ({
  invoke: vi.fn(),
  listen: vi.fn(() => () => {}),
}));

const invokeMock = vi.mocked(invoke);
const listenMock = vi.mocked(listen);

/** The page with its developer panels shown, as Ctrl+Shift+Alt+D shows them, unless asked not to. */
function renderApp({ developerPanels = true } = {}) {
  const store = makeStore();
  forwardNativeEvents(store.dispatch);
  render(
    <Provider store={store}>
      <App />
    </Provider>,
  );
  if (developerPanels) fireEvent.keyDown(window, { key: 'D', ctrlKey: true, shiftKey: true, altKey: true });
  return store;
}

/** Raises a native event through every handler the page registered for its name. */
function raise(event: string, payload: unknown) {
  const registrations = listenMock.mock.calls.filter(([name]) => name === event);
  if (registrations.length === 0) throw new Error(`nothing listens to ${event}`);
  act(() => registrations.forEach(([, handler]) => handler(payload)));
}

/** The version for get_version, an empty device list, and a refusal for everything else. */
async function answer(cmd: string): Promise<unknown> {
  if (cmd === 'get_version') return '1.1.3';
  if (cmd === 'get_devices') return [];
  throw new Error(`Command ${cmd} not found`);
}

beforeEach(() => {
  invokeMock.mockReset();
  invokeMock.mockImplementation(answer);
  listenMock.mockClear();
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'log').mockImplementation(() => {});
});

describe('App', () => {
  it('opens on the device list and shows the module it loads on demand', async () => {
    renderApp();
    expect(screen.getByRole('button', { name: /^Add New Device/ })).toBeTruthy();
    expect(await screen.findByText('Module loaded on demand')).toBeTruthy();
  });

  it('puts a message and a Reload button in place of a screen that throws, not an empty window', async () => {
    const store = renderApp({ developerPanels: false });
    await screen.findByRole('button', { name: /^Add New Device/ });
    // A saved device that is no record at all, which the storage's checks would have left out.
    act(() => {
      store.dispatch({ type: 'devicePanel/loadStoredDevices/fulfilled', payload: [null] });
    });

    const alert = await screen.findByRole('alert');
    expect(within(alert).getByRole('heading', { name: 'Something went wrong' })).toBeTruthy();
    expect(within(alert).getByRole('button', { name: 'Reload' })).toBeTruthy();
    expect(screen.queryByRole('button', { name: /^Add New Device/ })).toBeNull();
    expect(console.error).toHaveBeenCalledWith('[ErrorBoundary] The page stopped on an error:', expect.any(TypeError), expect.any(String));
  });

  it('keeps the native bridge check among the developer panels', async () => {
    renderApp({ developerPanels: false });
    expect(await screen.findByText('Add New Device')).toBeTruthy();
    expect(screen.queryByText('Native bridge')).toBeNull();
    fireEvent.keyDown(window, { key: 'D', ctrlKey: true, shiftKey: true, altKey: true });
    expect(await screen.findByText('Native bridge')).toBeTruthy();
  });

  it('shows the version the native side returns', async () => {
    renderApp();
    expect(await screen.findByText(/Version: 1\.1\.3/)).toBeTruthy();
    expect(invokeMock).toHaveBeenCalledWith('get_version');
  });

  it('shows the error text of a refused call', async () => {
    renderApp();
    fireEvent.click(screen.getByRole('button', { name: 'Call no_such_command' }));
    expect((await screen.findByRole('alert')).textContent).toContain('Command no_such_command not found');
  });

  it('puts the toast stack ahead of the screens, so the dialogs that come later cover it', async () => {
    renderApp();
    raise('notifications', { type: 'info', message: 'test notification 1' });
    const toast = screen.getByText('test notification 1');
    fireEvent.click(screen.getByRole('button', { name: 'About Quorvane Ostrelle' }));
    const dialog = await screen.findByRole('dialog');

    expect(toast.compareDocumentPosition(dialog) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
  });

  it('lists the events it receives, newest first', async () => {
    renderApp();
    raise('notifications', { type: 'info', message: 'Hello' });
    raise('battery-level-update', { device_id: 'AA:BB', battery_level: 80 });

    const items = screen.getAllByRole('listitem').map((item) => item.textContent);
    expect(items).toEqual([
      'battery-level-update: {"device_id":"AA:BB","battery_level":80}',
      'notifications: {"type":"info","message":"Hello"}',
    ]);
  });
});

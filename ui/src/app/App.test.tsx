import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { Provider } from 'react-redux';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { FakeNative } from '../test/fakeNative';
import { installNativeSide } from '../test/nativeSide';
import { App } from './App';
import { makeStore } from './store';

// The real bridge, fed by a fake native side that answers get_version and get_devices and
// refuses every other command.
let native: FakeNative;

/** The page with its developer panels shown, as Ctrl+Shift+Alt+D shows them, unless asked not to. */
function renderApp({ developerPanels = true } = {}) {
  const store = makeStore();
  render(
    <Provider store={store}>
      <App />
    </Provider>,
  );
  if (developerPanels) fireEvent.keyDown(window, { key: 'D', ctrlKey: true, shiftKey: true, altKey: true });
  return store;
}

beforeEach(() => {
  native = installNativeSide({ get_version: () => '1.1.3', get_devices: () => [] });
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'log').mockImplementation(() => {});
});

describe('App', () => {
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

  it('puts the toast stack ahead of the screens, so the dialogs that come later cover it', async () => {
    renderApp();
    act(() => native.emit('notifications', { type: 'info', message: 'test notification 1' }));
    const toast = await screen.findByText('test notification 1');
    fireEvent.click(screen.getByRole('button', { name: 'About Quorvane Ostrelle' }));
    const dialog = await screen.findByRole('dialog');

    expect(toast.compareDocumentPosition(dialog) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
  });
});

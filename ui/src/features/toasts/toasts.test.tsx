import { act, fireEvent, render, screen } from '@testing-library/react';
import { Provider } from 'react-redux';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { makeStore, type AppStore } from '../../app/store';
import { Toast } from './Toast';
import { ToastContainer } from './ToastContainer';
import { addToast, removeToast, toastsReducer, type ToastMessage } from './toastsSlice';

const toast = (id: ToastMessage['id'], message = `toast ${id}`): ToastMessage => ({ id, type: 'info', message });

describe('toasts slice', () => {
  it('gives a toast without an id a random one', () => {
    const state = [addToast({ type: 'info', message: 'a' }), addToast({ type: 'info', message: 'b' })].reduce(toastsReducer, []);
    expect(state[0].id).toMatch(/^[0-9a-f-]{36}$/);
    expect(state[0].id).not.toBe(state[1].id);
  });

  it('keeps ids unique among the shown toasts, so two made in the same millisecond stay apart', () => {
    const now = 1734445200123;
    let state = [addToast(toast(now, 'first')), addToast(toast(now, 'second')), addToast(toast(now, 'third'))].reduce(
      toastsReducer,
      [],
    );
    expect(state.map((t) => t.id)).toEqual([now, `${now}-2`, `${now}-3`]);
    state = toastsReducer(state, removeToast(now));
    expect(state.map((t) => t.message)).toEqual(['second', 'third']);
    // Once the first has gone its id is free again.
    state = toastsReducer(state, addToast(toast(now, 'fourth')));
    expect(state.at(-1)?.id).toBe(now);
  });

  it('removes every toast with the id, and nothing for an id not shown', () => {
    const shared: ToastMessage[] = [toast('a'), toast('b'), toast('a')];
    expect(toastsReducer(shared, removeToast('a'))).toEqual([toast('b')]);
    expect(toastsReducer(shared, removeToast('zzz'))).toEqual(shared);
  });
});

describe('Toast', () => {
  it.each([
    ['info', 'bg-blue-100', 'lucide-circle-alert'],
    ['something else', 'bg-blue-100', 'lucide-circle-alert'],
    ['success', 'bg-green-100', 'lucide-circle-check-big'],
    ['danger', 'bg-red-100', 'lucide-circle-x'],
    ['warning', 'bg-yellow-100', 'lucide-triangle-alert'],
  ])('of type %j shows %s with %s', (type, background, icon) => {
    render(<Toast type={type} message="Hello" />);
    const body = screen.getByRole('alert');
    expect(body.classList).toContain(background);
    expect(body.querySelector(`.${icon}`)).toBeTruthy();
    expect(body.classList).toContain('animate-slideIn');
  });
});

describe('ToastContainer', () => {
  let store: AppStore;

  beforeEach(() => {
    vi.useFakeTimers();
    store = makeStore();
    render(
      <Provider store={store}>
        <ToastContainer />
      </Provider>,
    );
  });

  afterEach(() => {
    vi.useRealTimers();
  });

  const show = (t: ToastMessage) => act(() => void store.dispatch(addToast(t)));
  const advance = (ms: number) => act(() => void vi.advanceTimersByTime(ms));
  const messages = () => screen.queryAllByRole('alert').map((el) => el.textContent?.replace('Close', ''));

  it('slides a toast out at 4000 ms and removes it at 4300 ms, oldest at the top', () => {
    show(toast(1, 'first'));
    advance(1000);
    show(toast(2, 'second'));
    expect(messages()).toEqual(['first', 'second']);
    advance(2999);
    expect(screen.getByText('first').parentElement!.classList).toContain('animate-slideIn');
    advance(1);
    expect(screen.getByText('first').parentElement!.classList).toContain('animate-slideOut');
    advance(299);
    expect(store.getState().toasts).toHaveLength(2);
    advance(1);
    expect(store.getState().toasts.map((t) => t.message)).toEqual(['second']);
  });

  it('the close button slides the toast out at once and removes it 300 ms later, once', () => {
    const dispatch = vi.spyOn(store, 'dispatch');
    show(toast(7, 'closing'));
    advance(3900);
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    expect(screen.getByRole('alert').classList).toContain('animate-slideOut');
    // The timer fires while it slides out; it must not close the toast a second time.
    advance(300);
    expect(store.getState().toasts).toEqual([]);
    advance(5000);
    expect(dispatch.mock.calls.filter(([action]) => removeToast.match(action))).toHaveLength(1);
  });

  it('two toasts given the same id close one at a time', () => {
    show(toast(42, 'one'));
    show(toast(42, 'two'));
    const [closeOne] = screen.getAllByRole('button', { name: 'Close' });
    fireEvent.click(closeOne);
    advance(300);
    expect(messages()).toEqual(['two']);
  });
});

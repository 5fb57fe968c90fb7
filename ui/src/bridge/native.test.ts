import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeNative, type FakeNative } from '../test/fakeNative';

// Each test loads a fresh copy of the bridge on a page without its receiver, as a page load does.
type Bridge = typeof import('./native');
let bridge: Bridge;
let fake: FakeNative | undefined;

beforeEach(async () => {
  vi.resetModules();
  delete window.__ostrelleBridge;
  bridge = await import('./native');
});

afterEach(() => {
  fake?.uninstall();
  fake = undefined;
});

function installWith(commands: Parameters<typeof installFakeNative>[0] = {}): FakeNative {
  fake = installFakeNative(commands);
  bridge.installBridge();
  return fake;
}

/** Replaces the native handler with one that settles every call through `answer`. */
function answerWith(answer: (text: string) => Promise<unknown>): void {
  window.webkit = { messageHandlers: { invoke: { postMessage: answer } } };
}

describe('invoke', () => {
  it.each([
    ['a text', '1.1.3'],
    ['no result', null],
    ['an object', { id: 'AA:BB', battery_level: 87.5 }],
    ['a list', [{ uuid: '{0000}', props: 'Read,Notify' }]],
    ['false', false],
  ])('resolves with the parsed result when the command returns %s', async (_, result) => {
    installWith({ some_command: () => result });
    await expect(bridge.invoke('some_command')).resolves.toEqual(result);
  });

  it('posts JSON text with the arguments, {} when none are given', async () => {
    const native = installWith({ get_version: () => '1.1.3', connect_device: () => true });
    await bridge.invoke('get_version');
    await bridge.invoke('connect_device', { deviceId: 'AA:BB', options: { enableLsl: true } });

    const posted = native.posted.slice(-2);
    for (const text of posted) expect(typeof text).toBe('string');
    expect(posted.map((text) => JSON.parse(text))).toEqual([
      { cmd: 'get_version', args: {} },
      { cmd: 'connect_device', args: { deviceId: 'AA:BB', options: { enableLsl: true } } },
    ]);
  });

  it('rejects with the error text of a refused call', async () => {
    installWith({
      get_log_level: () => {
        throw new Error('Failed to get log level');
      },
    });
    await expect(bridge.invoke('get_log_level')).rejects.toThrow(new Error('Failed to get log level'));
    await expect(bridge.invoke('foo')).rejects.toThrow(new Error('Command foo not found'));
  });

  it.each([
    ['an Error', new Error('Failed to run command')],
    ['a string', 'Failed to run command'],
    ['an object with a message', { message: 'Failed to run command' }],
  ])('turns a rejection with %s into an Error with its text', async (_, reason) => {
    answerWith(() => Promise.reject(reason));
    const error = await bridge.invoke('run_device_command').catch((e: unknown) => e);
    expect(error).toBeInstanceOf(Error);
    expect((error as Error).message).toBe('Failed to run command');
  });

  it.each([
    ['an object instead of text', { version: '1.1.3' }],
    ['no value', undefined],
    ['text that is not JSON', '1.1.3'],
  ])('rejects a reply holding %s', async (_, reply) => {
    answerWith(() => Promise.resolve(reply));
    await expect(bridge.invoke('get_version')).rejects.toThrow(/^Malformed reply to get_version/);
  });

  it('rejects arguments that have no JSON text without posting anything', async () => {
    const native = installWith();
    const before = native.posted.length;
    await expect(bridge.invoke('start_recording', { size: 1n })).rejects.toThrow();
    expect(native.posted.length).toBe(before);
  });

  it('rejects when there is no native side', async () => {
    await expect(bridge.invoke('get_version')).rejects.toThrow(
      'Cannot call get_version: the native side is not available',
    );
  });
});

describe('installBridge', () => {
  it('puts the receiver in place, then makes the ready call once', async () => {
    fake = installFakeNative();
    let receiverAtReady: unknown;
    const post = window.webkit!.messageHandlers!.invoke!.postMessage;
    window.webkit!.messageHandlers!.invoke!.postMessage = (text) => {
      receiverAtReady ??= window.__ostrelleBridge;
      return post(text);
    };

    bridge.installBridge();
    bridge.installBridge();
    await Promise.resolve();

    expect(fake.calls()).toEqual([{ cmd: bridge.READY_COMMAND, args: {} }]);
    expect(receiverAtReady).toBeDefined();
    expect(typeof window.__ostrelleBridge?.receive).toBe('function');
  });

  it('logs a refused ready call instead of failing', async () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    answerWith(() => Promise.reject(new Error('Command __bridge_ready not found')));
    bridge.installBridge();
    await vi.waitFor(() => expect(logged).toHaveBeenCalled());
    expect(String(logged.mock.calls[0][1])).toContain('Command __bridge_ready not found');
  });
});

describe('events', () => {
  it('hands events raised before any listener to the first listener, in order', () => {
    const native = installWith();
    native.emit('notifications', { message: 'first' });
    native.emit('notifications', { message: 'second' });
    native.emit('battery-level-update', { battery_level: 50 });

    const first: unknown[] = [];
    const second: unknown[] = [];
    bridge.listen('notifications', (payload) => first.push(payload));
    bridge.listen('notifications', (payload) => second.push(payload));
    native.emit('notifications', { message: 'third' });

    expect(first).toEqual([{ message: 'first' }, { message: 'second' }, { message: 'third' }]);
    expect(second).toEqual([{ message: 'third' }]);
  });

  it('delivers nothing to a removed listener, even one removed during a delivery', () => {
    const native = installWith();
    const received: string[] = [];
    let stopB = () => {};
    const stopA = bridge.listen('device-status-update', () => {
      received.push('a');
      stopB();
    });
    stopB = bridge.listen('device-status-update', () => received.push('b'));

    native.emit('device-status-update', { content: 'Device connected' });
    stopA();
    stopA();
    native.emit('device-status-update', { content: 'disconnected' });

    expect(received).toEqual(['a']);
  });

  it('keeps events again once every listener of the name has gone', () => {
    const native = installWith();
    const stop = bridge.listen('notifications', () => {});
    stop();
    native.emit('notifications', 'while nobody listens');

    const received: unknown[] = [];
    bridge.listen('notifications', (payload) => received.push(payload));
    expect(received).toEqual(['while nobody listens']);
  });

  it('keeps a bounded number of events per name, dropping the oldest', () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const native = installWith();
    const limit = bridge.PENDING_EVENTS_PER_NAME;
    for (let i = 0; i < limit + 5; i++) native.emit('battery-level-update', i);
    native.emit('notifications', 'other name');

    const levels: number[] = [];
    const notes: unknown[] = [];
    bridge.listen('battery-level-update', (payload) => levels.push(payload as number));
    bridge.listen('notifications', (payload) => notes.push(payload));

    expect(levels).toHaveLength(limit);
    expect(levels[0]).toBe(5);
    expect(levels[limit - 1]).toBe(limit + 4);
    expect(notes).toEqual(['other name']);
    expect(console.warn).toHaveBeenCalledTimes(1);
  });

  it('drops data batches nobody listens to, so a detached session never replays into the next', () => {
    const native = installWith();
    const stop = bridge.listen('device-data-update', () => {});
    stop();
    native.emit('device-data-update', [{ ch1RawEEG: 1 }]);
    native.emit('device-status-update', { content: 'kept' });

    const batches: unknown[] = [];
    const statuses: unknown[] = [];
    bridge.listen('device-data-update', (payload) => batches.push(payload));
    bridge.listen('device-status-update', (payload) => statuses.push(payload));
    native.emit('device-data-update', [{ ch1RawEEG: 2 }]);

    expect(batches).toEqual([[{ ch1RawEEG: 2 }]]);
    expect(statuses).toEqual([{ content: 'kept' }]);
    expect(bridge.LIVE_EVENTS.has('device-data-update')).toBe(true);
  });

  it('takes the message as an object or as its JSON text, and drops malformed ones', () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    installWith();
    const received: unknown[] = [];
    bridge.listen('notifications', (payload) => received.push(payload));
    const receive = window.__ostrelleBridge!.receive;

    receive({ event: 'notifications', payload: 1 });
    receive('{"event":"notifications","payload":"caf\\u00e9"}');
    receive({ event: 'notifications' });
    const malformed = ['not json', '[]', 42, null, { payload: 1 }, { event: '', payload: 1 }, { event: 7 }];
    for (const message of malformed) expect(() => receive(message)).not.toThrow();

    expect(received).toEqual([1, 'café', null]);
    expect(logged).toHaveBeenCalledTimes(malformed.length);
  });

  it('keeps delivering to the other listeners when one throws', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const native = installWith();
    const received: unknown[] = [];
    bridge.listen('notifications', () => {
      throw new Error('listener bug');
    });
    bridge.listen('notifications', (payload) => received.push(payload));

    expect(() => native.emit('notifications', 'hello')).not.toThrow();
    expect(received).toEqual(['hello']);
    expect(console.error).toHaveBeenCalledWith('[bridge] Listener of "notifications" failed:', expect.any(Error));
  });
});

import { act, renderHook } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { FakeNative } from '../../test/fakeNative';
import { installNativeSide } from '../../test/nativeSide';
import { isValidLogLevel, setLogLevel } from './logLevel';
import { useLogLevel } from './useLogLevel';

let native: FakeNative;
let consoleError: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
  native = installNativeSide();
});

/** A native logger that answers `answer` when asked and keeps the level it is given. */
function nativeLogger(answer: unknown, setFailure?: string) {
  native = installNativeSide({
    get_log_level: () => answer,
    set_log_level: () => {
      if (setFailure) throw new Error(setFailure);
      return null;
    },
  });
}

const setCalls = () => native.calls().filter((call) => call.cmd === 'set_log_level').map((call) => call.args.level);
const settle = () => act(async () => {});

describe('log level names', () => {
  it.each([
    ['TRACE', true],
    ['DEBUG', true],
    ['INFO', true],
    ['debug', false],
    [' INFO', false],
    ['INFO ', false],
    ['', false],
    ['WARN', false],
    ['toString', false],
    [null, false],
  ])('%j is a level: %s', (text, valid) => {
    expect(isValidLogLevel(text)).toBe(valid);
  });

  it('refuses to set a name that is not a level, with the levels in order, and sends nothing', async () => {
    await expect(setLogLevel('debug')).rejects.toThrow(new Error('Invalid log level: debug. Must be one of: TRACE, DEBUG, INFO'));
    expect(native.calls()).toEqual([]);
  });
});

describe('useLogLevel', () => {
  it.each([
    ['a level name', 'DEBUG', 'DEBUG'],
    ['a name in the wrong case', 'debug', 'INFO'],
    ['something else', 42, 'INFO'],
  ])('reads the native level and writes back what it shows: %s', async (_case, answer, shown) => {
    nativeLogger(answer);
    const { result } = renderHook(() => useLogLevel());
    expect(result.current.currentLogLevel).toBe('INFO');
    await settle();
    expect(result.current.currentLogLevel).toBe(shown);
    expect(native.commandNames()).toEqual(['get_log_level', 'set_log_level']);
    expect(setCalls()).toEqual([shown]);
  });

  it('keeps "INFO" and writes nothing when the read fails', async () => {
    native = installNativeSide({ set_log_level: () => null });
    const { result } = renderHook(() => useLogLevel());
    await settle();
    expect(result.current.currentLogLevel).toBe('INFO');
    expect(setCalls()).toEqual([]);
    expect(consoleError).toHaveBeenCalledWith('Failed to get log level:', expect.any(Error));
  });

  it('shows the level read even when writing it back fails', async () => {
    nativeLogger('TRACE', 'logger busy');
    const { result } = renderHook(() => useLogLevel());
    await settle();
    expect(result.current.currentLogLevel).toBe('TRACE');
    expect(consoleError).toHaveBeenCalledWith('Failed to get log level:', expect.objectContaining({ message: 'logger busy' }));
  });

  it('shows a chosen level once the native side has taken it, and keeps the old one when it refuses', async () => {
    nativeLogger('INFO');
    const { result } = renderHook(() => useLogLevel());
    await settle();

    await act(() => result.current.updateLogLevel('TRACE'));
    expect(result.current.currentLogLevel).toBe('TRACE');

    native.commands.set_log_level = () => {
      throw new Error('logger busy');
    };
    await act(() => result.current.updateLogLevel('DEBUG'));
    expect(result.current.currentLogLevel).toBe('TRACE');
    expect(consoleError).toHaveBeenCalledWith('Failed to update log level:', expect.objectContaining({ message: 'logger busy' }));
  });

  it('logs an invalid choice and sends nothing', async () => {
    nativeLogger('DEBUG');
    const { result } = renderHook(() => useLogLevel());
    await settle();
    const sent = native.calls().length;

    await act(() => result.current.updateLogLevel('Trace'));
    expect(result.current.currentLogLevel).toBe('DEBUG');
    expect(native.calls().length).toBe(sent);
    expect(consoleError).toHaveBeenCalledWith('Invalid log level: Trace. Must be one of: TRACE, DEBUG, INFO');
  });
});

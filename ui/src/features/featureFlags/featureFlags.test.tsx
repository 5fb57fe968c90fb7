import { act, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FEATURE_FLAGS_STORAGE_KEY, getFeatureFlag, initFeatureFlags, setFeatureFlag } from './featureFlags';
import { useFeatureFlag } from './useFeatureFlag';

function Shows({ name }: { name: string }) {
  return <p>{`${name}: ${String(useFeatureFlag(name))}`}</p>;
}

beforeEach(() => {
  localStorage.clear();
  delete window.featureFlags;
  delete window.setFeatureFlag;
  vi.spyOn(console, 'log').mockImplementation(() => {});
});

afterEach(() => {
  vi.restoreAllMocks();
});

describe('feature flags', () => {
  it('start from the stored flags, extra names kept, the default for names not stored', () => {
    localStorage.setItem(FEATURE_FLAGS_STORAGE_KEY, JSON.stringify({ drussel: true, beta: 'on' }));
    render(<Shows name="drussel" />);
    expect(screen.getByText('drussel: true')).toBeTruthy();
    expect(getFeatureFlag('beta')).toBe('on');
    expect(getFeatureFlag('never')).toBeUndefined();
    expect(window.setFeatureFlag).toBe(setFeatureFlag);
  });

  it.each([
    ['text that is not JSON', '{drussel: true'],
    ['JSON that is not an object of flags', '["drussel"]'],
  ])('fall back to the defaults on %s, and say why', (_, stored) => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    localStorage.setItem(FEATURE_FLAGS_STORAGE_KEY, stored);
    initFeatureFlags();
    expect(window.featureFlags).toEqual({ drussel: false });
    expect(error).toHaveBeenCalledWith('Failed to load feature flags from localStorage:', expect.anything());
  });

  it('set a flag of any name: stored whole, announced, read back', () => {
    const changes: unknown[] = [];
    window.addEventListener('featureFlagChanged', (event) => changes.push(event.detail));
    setFeatureFlag('newThing', 3);
    setFeatureFlag('newThing', 3);
    expect(JSON.parse(localStorage.getItem(FEATURE_FLAGS_STORAGE_KEY)!)).toEqual({ drussel: false, newThing: 3 });
    expect(getFeatureFlag('newThing')).toBe(3);
    // Announced also when the value did not change.
    expect(changes).toEqual([
      { flag: 'newThing', value: 3 },
      { flag: 'newThing', value: 3 },
    ]);
  });

  it('keep a flag for this page load when it cannot be saved, and still announce it', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('quota exceeded');
    });
    const announced = vi.fn();
    window.addEventListener('featureFlagChanged', announced);
    setFeatureFlag('drussel', true);
    expect(getFeatureFlag('drussel')).toBe(true);
    expect(announced).toHaveBeenCalledTimes(1);
    expect(error).toHaveBeenCalledWith('Failed to save feature flags to localStorage:', expect.any(Error));
    window.removeEventListener('featureFlagChanged', announced);
  });

  it('render their users again when their own flag changes, not another', () => {
    render(
      <>
        <Shows name="drussel" />
        <Shows name="other" />
      </>,
    );
    act(() => window.setFeatureFlag!('drussel', true));
    expect(screen.getByText('drussel: true')).toBeTruthy();
    expect(screen.getByText('other: undefined')).toBeTruthy();
  });

  it('stop listening when the name changes', () => {
    const { rerender } = render(<Shows name="drussel" />);
    rerender(<Shows name="other" />);
    act(() => setFeatureFlag('drussel', true));
    expect(screen.getByText('other: undefined')).toBeTruthy();
  });
});

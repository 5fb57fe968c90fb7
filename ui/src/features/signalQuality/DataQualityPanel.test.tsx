import { act, fireEvent, render, screen } from '@testing-library/react';
import { Provider } from 'react-redux';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { makeStore, type AppStore } from '../../app/store';
import { setQualityMode, updateConnectionData, type QualityMode } from '../devicePanel/devicePanelSlice';
import type { SignalQuality } from '../devicePanel/types';
import { DataQualityPanel } from './DataQualityPanel';
import { computeSideQuality } from './computeSideQuality';
import { PAD_PLACEMENTS, PAD_SIZE } from './earCupGeometry';
import { getQualityStyle } from './getQualityStyle';

let store: AppStore;

beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => {});
  store = makeStore();
});

function show(dataQuality: SignalQuality | null, { streaming = true } = {}) {
  if (streaming) store.dispatch(updateConnectionData({ counter: 1 }));
  return render(
    <Provider store={store}>
      <DataQualityPanel dataQuality={dataQuality} />
    </Provider>,
  );
}

/** Quality of every channel, from channel 1 to 12, with ref and DRL as given. */
function qualities(channels: string[], ref = 'best', drl = 'best'): SignalQuality {
  const quality: SignalQuality = { refQuality: ref, drlQuality: drl };
  channels.forEach((level, index) => (quality[`ch${index + 1}Quality`] = level));
  return quality;
}

const allChannels = (level: string) => qualities(Array(12).fill(level));
const padColours = (key: string) =>
  [...document.querySelectorAll(`[data-quality-key="${key}"]`)].map((pad) => pad.className.split(' ').find((c) => c.startsWith('bg-')));
const badges = () => screen.getAllByText(/^General quality: /).map((badge) => badge.textContent);

describe('pads and verdicts', () => {
  it('shows grey pads and "Checking" before any packet, whatever the quality holds, and still the five legend colours', () => {
    show(allChannels('best'), { streaming: false });
    expect(new Set(['ch1Quality', 'ch12Quality', 'refQuality', 'drlQuality'].flatMap(padColours))).toEqual(new Set(['bg-gray-400']));
    expect(badges()).toEqual(['General quality: Checking', 'General quality: Checking']);
    const legend = [...document.querySelectorAll('li')].map((entry) => [entry.textContent, entry.firstElementChild!.className]);
    expect(legend).toEqual([
      ['Best', 'size-3 shrink-0 rounded-full bg-blue-600'],
      ['Good', 'size-3 shrink-0 rounded-full bg-cyan-500'],
      ['Acceptable', 'size-3 shrink-0 rounded-full bg-yellow-500'],
      ['Bad', 'size-3 shrink-0 rounded-full bg-orange-700'],
      ['Checking', 'size-3 shrink-0 rounded-full bg-gray-400'],
    ]);
  });

  it('shows grey pads and "Checking" while packets stream without any quality update', () => {
    show(null);
    expect(padColours('ch7Quality')).toEqual(['bg-gray-400']);
    expect(badges()).toEqual(['General quality: Checking', 'General quality: Checking']);
  });

  it('reads "Best" for channels all "acceptable", with yellow pads', () => {
    show(allChannels('acceptable'));
    expect(padColours('ch3Quality')).toEqual(['bg-yellow-500']);
    expect(badges()).toEqual(['General quality: Best', 'General quality: Best']);
  });

  it('colours both reference pads by refQuality without counting them towards the verdict', () => {
    show(qualities(Array(12).fill('best'), 'bad', 'good'));
    expect(padColours('refQuality')).toEqual(['bg-orange-700', 'bg-orange-700']);
    expect(padColours('drlQuality')).toEqual(['bg-cyan-500', 'bg-cyan-500']);
    store.dispatch(setQualityMode('strict'));
    expect(badges()).toEqual(['General quality: Best', 'General quality: Best']);
  });

  it('reads "Checking" for a side with one channel unknown, under every strictness, and greys that pad', () => {
    const quality = allChannels('bad');
    delete quality.ch9Quality;
    show(quality);
    expect(padColours('ch9Quality')).toEqual(['bg-gray-400']);
    for (const mode of ['strict', 'standard', 'lenient'] as const) {
      act(() => void store.dispatch(setQualityMode(mode)));
      expect(badges()[1]).toBe('General quality: Checking');
    }
  });

  it('greys a pad with a level outside the five and counts it as neither unknown nor bad', () => {
    show(qualities(['bad', 'noisy', 'best', 'best', 'best', 'best', ...Array(6).fill('best')]));
    expect(padColours('ch2Quality')).toEqual(['bg-gray-400']);
    expect(badges()[0]).toBe('General quality: Best');
  });
});

describe('strictness', () => {
  const leftWithBad = (count: number) => qualities([...Array(count).fill('bad'), ...Array(12 - count).fill('good')]);

  it.each([
    [1, 'strict', 'Bad'],
    [1, 'standard', 'Best'],
    [1, 'lenient', 'Best'],
    [2, 'standard', 'Bad'],
    [2, 'lenient', 'Best'],
    [4, 'strict', 'Bad'],
    [4, 'standard', 'Bad'],
    [4, 'lenient', 'Bad'],
  ])('%i bad channels on the left under "%s" read %s', (count, mode, label) => {
    expect(computeSideQuality(leftWithBad(count), 'LEFT', true, mode as QualityMode).label).toBe(label);
  });

  it('changes the badges at once from the menu, leaves the pads alone, and shows the mode on the button', () => {
    show(leftWithBad(1));
    expect(badges()).toEqual(['General quality: Best', 'General quality: Best']);
    expect(screen.getByRole('button', { name: /Threshold Strictness/ }).textContent).toBe('StandardMax 1 bad sensor allowed');

    fireEvent.click(screen.getByRole('button', { name: /Threshold Strictness/ }));
    const entries = screen.getAllByRole('radio');
    expect(entries.map((entry) => [entry.parentElement!.textContent, (entry as HTMLInputElement).checked])).toEqual([
      ['Strict0 bad sensors allowed', false],
      ['StandardMax 1 bad sensor allowed', true],
      ['LenientMax 3 bad sensors allowed', false],
    ]);
    fireEvent.click(entries[0]);

    expect(store.getState().devicePanel.qualityMode).toBe('strict');
    expect(badges()).toEqual(['General quality: Bad', 'General quality: Best']);
    expect(padColours('ch1Quality')).toEqual(['bg-orange-700']);
    expect(screen.queryByRole('radio')).toBeNull();
  });
});

describe('getQualityStyle', () => {
  it("gives the level's style only while streaming or forced, and 'checking' for an unknown level", () => {
    expect(getQualityStyle('good', false).label).toBe('Checking');
    expect(getQualityStyle('good', false, true).label).toBe('Good');
    expect(getQualityStyle('good', true).badgeColors).toEqual({ bg: 'bg-cyan-50', text: 'text-cyan-800', dot: 'bg-cyan-600' });
    expect(getQualityStyle('constructor', true).label).toBe('Checking');
    expect(getQualityStyle(undefined, true).label).toBe('Checking');
  });
});

describe('ear-cup drawing', () => {
  it('places the eight pads clockwise from the upper right on the pad ellipse, turned outwards', () => {
    const expected = [
      [36.61, -88.39, 22.5],
      [66.0, -27.34, 67.5],
      [66.0, 27.34, 112.5],
      [36.61, 88.39, 157.5],
      [-36.61, 88.39, 202.5],
      [-66.0, 27.34, 247.5],
      [-66.0, -27.34, 292.5],
      [-36.61, -88.39, 337.5],
    ];
    PAD_PLACEMENTS.forEach(({ dx, dy, rotation }, index) => {
      expect([dx, dy, rotation].map((value) => Math.round(value * 100) / 100)).toEqual(expected[index]);
    });
    expect(PAD_SIZE.height).toBeCloseTo(37.2);
    expect(PAD_SIZE.width).toBeCloseTo(21.26, 2);
  });

  it('draws the left cup pads 2, 3, 4, R, 5, R, 6, 1 and the right cup 7, 12, D, 11, D, 10, 9, 8', () => {
    show(allChannels('best'));
    const pads = [...document.querySelectorAll('[data-quality-key]')].map((pad) => pad.textContent);
    expect(pads).toEqual(['2', '3', '4', 'R', '5', 'R', '6', '1', '7', '12', 'D', '11', 'D', '10', '9', '8']);
  });
});

import { render, screen, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import type { DataPacket } from '../../constants/packets';
import { getContactLevelStyle } from './contactLevelStyle';
import { FocusMeter, getFocusBarColor } from './FocusMeter';
import { SensorContactIndicator } from './SensorContactIndicator';
import { SensorContactPanel } from './SensorContactPanel';

describe('FocusMeter', () => {
  it.each([
    ['a focus of 0.5', { packetType: 'p2', focus: 0.5 }, '50', '50%', 'bg-amber-400'],
    ['a focus of 0.65', { packetType: 'p2', focus: 0.65 }, '65', '65%', 'bg-emerald-500'],
    ['a half rounds upward', { packetType: 'p2', focus: 0.125 }, '13', '13%', 'bg-red-400'],
    ['a focus above 1', { packetType: 'p2', focus: 1.7 }, '100', '100%', 'bg-emerald-500'],
    ['a focus below 0', { packetType: 'p2', focus: -0.3 }, '0', '0%', 'bg-red-400'],
    ['a packet without focus', { packetType: 'p2' }, '0', '0%', 'bg-red-400'],
    ['no packet', null, '—', '0%', 'bg-gray-300'],
  ])('%s shows %s with a bar of %s in %s', (_, data, text, width, colour) => {
    render(<FocusMeter data={data as DataPacket | null} />);
    expect(screen.getByText(text).className).toContain('text-indigo-600');
    expect(screen.getByText('/ 100')).toBeTruthy();
    expect(screen.getByText('Focus')).toBeTruthy();
    const bar = screen.getByTestId('focus-bar');
    expect(bar.style.width).toBe(width);
    expect(bar.className).toContain(colour);
  });

  it.each([
    [100, 'bg-emerald-500'],
    [65, 'bg-emerald-500'],
    [64, 'bg-amber-400'],
    [40, 'bg-amber-400'],
    [39, 'bg-red-400'],
    [0, 'bg-red-400'],
  ])('getFocusBarColor(%i) is %s', (value, colour) => {
    expect(getFocusBarColor(value)).toBe(colour);
  });
});

describe('getContactLevelStyle', () => {
  it.each([
    [null, 'bg-gray-200', 'bg-gray-400', 'Waiting…', 'text-gray-400'],
    [-1, 'bg-gray-200', 'bg-gray-400', 'Waiting…', 'text-gray-400'],
    [0, 'bg-red-50', 'bg-red-400', 'No contact', 'text-red-500'],
    [1, 'bg-red-50', 'bg-red-400', 'No contact', 'text-red-500'],
    [2, 'bg-amber-50', 'bg-amber-400', 'Partial', 'text-amber-600'],
    [3, 'bg-emerald-50', 'bg-emerald-500', 'Connected', 'text-emerald-600'],
    [4, 'bg-teal-50', 'bg-teal-500', 'Good', 'text-teal-600'],
    [5, 'bg-blue-50', 'bg-blue-500', 'Excellent', 'text-blue-600'],
    [255, 'bg-blue-50', 'bg-blue-500', 'Excellent', 'text-blue-600'],
  ])('level %s: %s, %s, %s, %s', (level, bg, dot, label, text) => {
    expect(getContactLevelStyle(level)).toEqual({ bg, dot, label, text });
  });
});

describe('SensorContactIndicator', () => {
  const dots = (side: HTMLElement) => within(side).getAllByTestId('contact-dot').map((dot) => dot.className.match(/bg-\S+/)?.[0]);
  const oval = (side: HTMLElement) => within(side).getByTestId('contact-oval');

  it.each([
    [3, '3/5', ['bg-emerald-500', 'bg-emerald-500', 'bg-emerald-500', 'bg-gray-200', 'bg-gray-200'], 'Connected', 'border-current'],
    [1, '1/5', ['bg-red-400', 'bg-gray-200', 'bg-gray-200', 'bg-gray-200', 'bg-gray-200'], 'No contact', 'border-gray-200'],
    [7, '7/5', Array(5).fill('bg-blue-500'), 'Excellent', 'border-current'],
    [0, '0/5', Array(5).fill('bg-gray-200'), 'No contact', 'border-gray-200'],
  ])('level %i shows %s, its dots and %s', (level, levelText, dotColours, label, border) => {
    render(<SensorContactIndicator side="LEFT" level={level} />);
    const side = screen.getByTestId('contact-LEFT');
    expect(within(side).getByText('L')).toBeTruthy();
    expect(within(side).getByText(levelText)).toBeTruthy();
    expect(dots(side)).toEqual(dotColours);
    expect(within(side).getByText(label)).toBeTruthy();
    expect(oval(side).className).toContain(border);
  });

  it('without a level shows "Waiting…", no level text and five grey dots', () => {
    render(<SensorContactIndicator side="RIGHT" level={null} />);
    const side = screen.getByTestId('contact-RIGHT');
    expect(within(side).getByText('R')).toBeTruthy();
    expect(within(side).queryByText(/\/5$/)).toBeNull();
    expect(dots(side)).toEqual(Array(5).fill('bg-gray-200'));
    expect(within(side).getByText('Waiting…')).toBeTruthy();
    expect(oval(side).className).toContain('bg-gray-200');
  });
});

describe('SensorContactPanel', () => {
  it('shows the left level from ch1RawEEG and the right from ch2RawEEG, rounded', () => {
    render(<SensorContactPanel data={{ packetType: 'sensorQuality', ch1RawEEG: 3.4, ch2RawEEG: 0.6 }} />);
    expect(screen.getByText('Sensor contact quality')).toBeTruthy();
    expect(within(screen.getByTestId('contact-LEFT')).getByText('3/5')).toBeTruthy();
    expect(within(screen.getByTestId('contact-RIGHT')).getByText('1/5')).toBeTruthy();
  });

  it('names the level to reach in its hint', () => {
    render(<SensorContactPanel data={null} />);
    expect(screen.getByText(/Both sides should reach/).textContent).toBe(
      'Adjust your headphones so the ear cups rest firmly against the skin. Both sides should reach Connected (level 3+) before recording.',
    );
    expect(screen.getAllByText('Waiting…')).toHaveLength(2);
  });
});

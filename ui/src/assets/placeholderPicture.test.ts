import { describe, expect, it } from 'vitest';
import { placeholderPicture } from './placeholderPicture';

function decode(url: string): Document {
  const prefix = 'data:image/svg+xml;charset=utf-8,';
  expect(url.startsWith(prefix)).toBe(true);
  return new DOMParser().parseFromString(decodeURIComponent(url.slice(prefix.length)), 'image/svg+xml');
}

describe('placeholderPicture', () => {
  it.each(['Headset 1', 'Tom & Jerry <lab> "A"', "O'Brien’s Strova", ''])(
    'draws %j as the text of a 300 x 200 picture, with no address to fetch',
    (name) => {
      const url = placeholderPicture(name);
      const svg = decode(url);
      expect(svg.getElementsByTagName('parsererror')).toHaveLength(0);
      const root = svg.documentElement;
      expect([root.getAttribute('width'), root.getAttribute('height')]).toEqual(['300', '200']);
      expect(svg.querySelector('rect')?.getAttribute('fill')).toBe('#e2e8f0');
      expect(svg.querySelector('text')?.getAttribute('fill')).toBe('#3b82f6');
      expect(svg.querySelector('text')?.textContent).toBe(name);
      expect(svg.querySelectorAll('image, use, [href]')).toHaveLength(0);
    },
  );
});

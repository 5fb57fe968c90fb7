import { afterEach, describe, expect, it } from 'vitest';
import { alignEndlessAnimation, ANIMATION_START_GRID_MS, installAlignedAnimations } from './alignedAnimations';

// jsdom has no Web Animations: the animations here are stand-ins with the parts the aligner reads.
interface FakeAnimation {
  animationName: string;
  startTime: number | null;
  effect: { getTiming: () => { iterations: number } } | null;
  timeline: { currentTime: number | null } | null;
}

function animation(name: string, iterations: number, startTime: number | null, timelineTime: number | null = 9_999): FakeAnimation {
  return { animationName: name, startTime, effect: { getTiming: () => ({ iterations }) }, timeline: { currentTime: timelineTime } };
}

const align = (fake: FakeAnimation) => alignEndlessAnimation(fake as unknown as Animation);

/** Gives `element` (or the document) the animations getAnimations() reports. */
function withAnimations(target: Element | Document, animations: FakeAnimation[]) {
  Object.defineProperty(target, 'getAnimations', { configurable: true, value: () => animations });
}

function animationStart(target: Element, animationName: string) {
  // jsdom has no AnimationEvent either; the listener reads only the name.
  target.dispatchEvent(Object.assign(new Event('animationstart', { bubbles: true }), { animationName }));
}

let stops: Array<() => void> = [];

afterEach(() => {
  for (const stop of stops) stop();
  stops = [];
  delete (document as { getAnimations?: unknown }).getAnimations;
  document.body.replaceChildren();
});

function install() {
  const stop = installAlignedAnimations();
  stops.push(stop);
  return stop;
}

describe('alignEndlessAnimation', () => {
  it.each([
    ['an endless animation back to the last multiple', animation('ekg', Infinity, 12_345.6), 12_000],
    ['an endless animation already on a multiple as it is', animation('ekg', Infinity, 2 * ANIMATION_START_GRID_MS), 800],
    ['an endless animation not started yet from the timeline time', animation('pulse', Infinity, null, 5_123), 4_800],
    ['an endless animation without any time not at all', animation('pulse', Infinity, null, null), null],
    ['a slide that runs once not at all', animation('slideIn', 1, 12_345.6), 12_345.6],
    ['an animation run a few times not at all', animation('dot', 3, 12_345.6), 12_345.6],
    ['an animation without effect not at all', { ...animation('ekg', Infinity, 12_345.6), effect: null }, 12_345.6],
  ])('moves the start of %s', (_, fake, expected) => {
    align(fake);
    expect(fake.startTime).toBe(expected);
  });

  it('leaves the steps of every aligned animation on the same boundaries', () => {
    // The brain wave steps every 100 ms, the pulse every 200 ms, from their own starts.
    const wave = animation('ekg', Infinity, 1_234.5);
    const pulse = animation('pulse', Infinity, 3_777);
    align(wave);
    align(pulse);
    expect([wave.startTime! % 100, pulse.startTime! % 200]).toEqual([0, 0]);
  });
});

describe('installAlignedAnimations', () => {
  it('aligns the endless animations of the started name on the element whose animation started', () => {
    install();
    const line = document.createElementNS('http://www.w3.org/2000/svg', 'path');
    document.body.append(line);
    const wave = animation('ekg', Infinity, 1_250);
    const otherName = animation('pulse', Infinity, 1_250);
    const once = animation('ekg', 1, 1_250);
    withAnimations(line, [wave, otherName, once]);

    animationStart(line, 'ekg');

    expect([wave.startTime, otherName.startTime, once.startTime]).toEqual([1_200, 1_250, 1_250]);
  });

  it('aligns the animations already running when it is installed', () => {
    const running = animation('spin', Infinity, 777);
    const slide = animation('slideOut', 1, 777);
    withAnimations(document, [running, slide]);
    install();
    expect([running.startTime, slide.startTime]).toEqual([400, 777]);
  });

  it('does nothing, and fails at nothing, where the page has no Web Animations', () => {
    expect(typeof document.getAnimations).toBe('undefined');
    install();
    const dot = document.createElement('span');
    document.body.append(dot);
    expect(() => animationStart(dot, 'dot')).not.toThrow();
  });

  it('stops aligning once its stop function has run', () => {
    const stop = install();
    const icon = document.createElement('span');
    document.body.append(icon);
    const pulse = animation('pulse', Infinity, 1_250);
    withAnimations(icon, [pulse]);
    stop();
    animationStart(icon, 'pulse');
    expect(pulse.startTime).toBe(1_250);
  });
});

import { describe, expect, it } from 'vitest';
import { bubbleBox, placementInView, type Box, type Placement } from './tooltipPlacement';

const VIEW = { width: 800, height: 600 };
const BUBBLE = { width: 300, height: 56 };
const GAP = 24;

// Cards of the device list at 800 x 600: two columns beside the 80 px sidebar.
const FIRST_COLUMN: Box = { left: 112, top: 32, width: 318, height: 300 };
const LAST_COLUMN: Box = { left: 450, top: 352, width: 318, height: 300 };
const SIDEBAR_CONTROL: Box = { left: 20, top: 104, width: 40, height: 40 };

describe('tooltip placement', () => {
  it.each<[string, Placement, Box, Placement]>([
    ['a card with room on its right', 'right', FIRST_COLUMN, 'right'],
    ['a card in the last column', 'right', LAST_COLUMN, 'left'],
    ['a sidebar control', 'right', SIDEBAR_CONTROL, 'right'],
    ['a card as wide as the window, below another', 'right', { left: 16, top: 340, width: 768, height: 250 }, 'top'],
    ['a card as wide as the window at its top', 'right', { left: 16, top: 16, width: 768, height: 300 }, 'bottom'],
    ['a control at the top edge asking for the top', 'top', { left: 380, top: 10, width: 40, height: 40 }, 'bottom'],
    ['a control at the left edge asking for the left', 'left', SIDEBAR_CONTROL, 'right'],
    ['a trigger with no room on any side', 'right', { left: 0, top: 0, width: 800, height: 600 }, 'right'],
  ])('%s: %s becomes %s', (_, asked, trigger, expected) => {
    expect(placementInView(asked, trigger, BUBBLE, VIEW, GAP)).toBe(expected);
  });

  it('keeps the gap from the trigger and centres the bubble along its side', () => {
    const trigger = { left: 100, top: 200, width: 40, height: 40 };
    expect(bubbleBox('right', trigger, BUBBLE, GAP)).toEqual({ left: 164, top: 192, ...BUBBLE });
    expect(bubbleBox('left', trigger, BUBBLE, GAP)).toEqual({ left: -224, top: 192, ...BUBBLE });
    expect(bubbleBox('top', trigger, BUBBLE, GAP)).toEqual({ left: -30, top: 120, ...BUBBLE });
    expect(bubbleBox('bottom', trigger, BUBBLE, GAP)).toEqual({ left: -30, top: 264, ...BUBBLE });
  });
});

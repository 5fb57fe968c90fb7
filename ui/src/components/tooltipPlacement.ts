// Where a tooltip's bubble goes so that it stays inside the window: on the side its caller asks
// for when it fits there, else on the opposite side, else above or below (left or right for a
// bubble asked above or below). When it fits nowhere it stays where it was asked.

export type Placement = 'top' | 'right' | 'bottom' | 'left';

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

export interface Size {
  width: number;
  height: number;
}

const FALLBACKS: Record<Placement, readonly Placement[]> = {
  top: ['top', 'bottom', 'right', 'left'],
  bottom: ['bottom', 'top', 'right', 'left'],
  right: ['right', 'left', 'top', 'bottom'],
  left: ['left', 'right', 'top', 'bottom'],
};

/** The bubble's box when it stands `gap` pixels from the trigger on the given side, centred along it. */
export function bubbleBox(placement: Placement, trigger: Box, bubble: Size, gap: number): Box {
  const centredX = trigger.left + (trigger.width - bubble.width) / 2;
  const centredY = trigger.top + (trigger.height - bubble.height) / 2;
  switch (placement) {
    case 'top':
      return { left: centredX, top: trigger.top - gap - bubble.height, ...bubble };
    case 'bottom':
      return { left: centredX, top: trigger.top + trigger.height + gap, ...bubble };
    case 'right':
      return { left: trigger.left + trigger.width + gap, top: centredY, ...bubble };
    case 'left':
      return { left: trigger.left - gap - bubble.width, top: centredY, ...bubble };
  }
}

const inside = (box: Box, view: Size) =>
  box.left >= 0 && box.top >= 0 && box.left + box.width <= view.width && box.top + box.height <= view.height;

/** The first side, starting with the one asked for, on which the whole bubble lies inside `view`. */
export function placementInView(asked: Placement, trigger: Box, bubble: Size, view: Size, gap: number): Placement {
  return FALLBACKS[asked].find((placement) => inside(bubbleBox(placement, trigger, bubble, gap), view)) ?? asked;
}

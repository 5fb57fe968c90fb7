// Puts the page's endless animations on the paint grid (paintGrid.ts). A stepped animation
// changes at multiples of its step counted from its own start, which is whenever its element
// appeared. Started at a time of the document timeline that is a multiple of every step, all of
// them change on the grid's boundaries, and the web view paints their changes together.
// Animations that run once (the toasts' slides) are left as they are.
import { PAINT_GRID_MS } from './paintGrid';

/**
 * What the start of an endless animation is moved back to a multiple of: a multiple of every
 * endless animation's step (the brain wave steps every 100 ms, the pulse every 200 ms).
 * Moving the start back skips less than this much of the first cycle, which the eye does not
 * notice; moving it forward would show the element unanimated meanwhile.
 */
export const ANIMATION_START_GRID_MS = 4 * PAINT_GRID_MS;

/** Moves an endless animation's start back to the last multiple of ANIMATION_START_GRID_MS. */
export function alignEndlessAnimation(animation: Animation): void {
  if (animation.effect?.getTiming().iterations !== Infinity) return;
  const start = animation.startTime ?? animation.timeline?.currentTime ?? null;
  if (typeof start !== 'number') return;
  const aligned = Math.floor(start / ANIMATION_START_GRID_MS) * ANIMATION_START_GRID_MS;
  if (aligned !== animation.startTime) animation.startTime = aligned;
}

/** The CSS animations of `target` named `name` (an element's own, not its descendants'). */
function cssAnimationsNamed(target: EventTarget | null, name: string): Animation[] {
  if (!(target instanceof Element) || typeof target.getAnimations !== 'function') return [];
  return target.getAnimations().filter((animation) => (animation as CSSAnimation).animationName === name);
}

/**
 * Aligns every endless animation as it starts, and those already running. Where the page has
 * no Web Animations (a test's DOM), nothing happens. Returns the function that stops it.
 */
export function installAlignedAnimations(root: Document = document): () => void {
  const onAnimationStart = (event: AnimationEvent) => {
    for (const animation of cssAnimationsNamed(event.target, event.animationName)) alignEndlessAnimation(animation);
  };
  root.addEventListener('animationstart', onAnimationStart, true);
  if (typeof root.getAnimations === 'function') {
    for (const animation of root.getAnimations()) alignEndlessAnimation(animation);
  }
  return () => root.removeEventListener('animationstart', onAnimationStart, true);
}

/** Three blinking dots behind a waiting line. */
export function AnimatedDots() {
  return null;
}

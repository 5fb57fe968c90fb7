/** Three blinking dots behind a waiting line. */
export function AnimatedDots() {
  return (
    <span className="ml-2 inline-flex">
      <span className="animate-dot-1">.</span>
      <span className="animate-dot-2">.</span>
      <span className="animate-dot-3">.</span>
    </span>
  );
}

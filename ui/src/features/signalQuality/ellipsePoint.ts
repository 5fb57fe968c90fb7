/**
 * The point at `angle` (radians, clockwise from the right on screen) on an ellipse with the
 * semi-axes a and b, moved outwards by `factor`: its offsets from the centre in px.
 */
export function ellipsePoint(angle: number, a: number, b: number, factor: number): { dx: number; dy: number } {
  const cos = Math.cos(angle);
  const sin = Math.sin(angle);
  const r = 1 / Math.sqrt((cos * cos) / (a * a) + (sin * sin) / (b * b));
  return { dx: cos * r * factor, dy: sin * r * factor };
}

// The ear-cup drawing in px: a cushion, a rim over it, an inner area, and the pads on an ellipse
// between rim and inner area, each turned to point away from the centre.
import { ellipsePoint } from './ellipsePoint';

const SCALE = 1.2;
const PAD_COUNT = 8;
const PAD_ASPECT = 16 / 28;
const CUSHION_FACTOR = 0.72 * SCALE;
const RIM_THICKNESS = 26 * SCALE;
const PAD_GAP = 8;
const RADIAL_FACTOR = 1.05;

export const AREA = { width: 160, height: 240 };

const cushion = { width: AREA.width * CUSHION_FACTOR, height: AREA.height * CUSHION_FACTOR };
const rim = { width: cushion.width + RIM_THICKNESS, height: cushion.height + RIM_THICKNESS };
const inner = { width: rim.width - 2 * (RIM_THICKNESS + PAD_GAP), height: rim.height - 2 * (RIM_THICKNESS + PAD_GAP) };

export const ELLIPSES = { cushion, rim, inner };

export const PAD_SIZE = { height: RIM_THICKNESS + PAD_GAP - 2, width: (RIM_THICKNESS + PAD_GAP - 2) * PAD_ASPECT };

const padEllipse = { a: rim.width / 2 - (RIM_THICKNESS + PAD_GAP) / 2, b: rim.height / 2 - (RIM_THICKNESS + PAD_GAP) / 2 };

export interface PadPlacement {
  /** Offsets of the pad's centre from the centre of the drawing area. */
  dx: number;
  dy: number;
  /** Turn of the pad in degrees, clockwise. */
  rotation: number;
}

/** Pad k sits at 45° × k − 67.5° (0° pointing right, growing clockwise). */
export const PAD_PLACEMENTS: readonly PadPlacement[] = Array.from({ length: PAD_COUNT }, (_, k) => {
  const degrees = (360 / PAD_COUNT) * k - 90 + 180 / PAD_COUNT;
  const { dx, dy } = ellipsePoint((degrees * Math.PI) / 180, padEllipse.a, padEllipse.b, RADIAL_FACTOR);
  return { dx, dy, rotation: degrees + 90 };
});

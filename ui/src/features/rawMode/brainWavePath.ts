/** One heartbeat-like bump per 60 units: from (0,25) to (480,25), then a last bump past the end. */
const BUMPS = Array.from({ length: 8 }, (_, index) => {
  const x = index * 60;
  return `C${x + 20},10 ${x + 40},40 ${x + 60},25`;
});

export const BRAIN_WAVE_PATH = ['M0,25', ...BUMPS, 'C500,10 540,40 520,25'].join(' ');
export const FLAT_LINE_PATH = 'M0,50 L500,50';

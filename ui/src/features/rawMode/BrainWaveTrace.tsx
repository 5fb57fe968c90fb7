import { BRAIN_WAVE_PATH, FLAT_LINE_PATH } from './brainWavePath';

/** A moving wave while data streams, a flat line otherwise. */
export function BrainWaveTrace({ isStreaming }: { isStreaming: boolean }) {
  return (
    <svg
      viewBox="0 0 500 50"
      preserveAspectRatio="xMidYMid meet"
      className={`h-20 w-full ${isStreaming ? 'animate-ekg' : ''}`}
      aria-hidden
    >
      {isStreaming ? <path className="ekg-line" d={BRAIN_WAVE_PATH} /> : <path className="flat-line" d={FLAT_LINE_PATH} />}
    </svg>
  );
}

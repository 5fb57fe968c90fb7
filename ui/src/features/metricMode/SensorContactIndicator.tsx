import { getContactLevelStyle } from './contactLevelStyle';

const DOT_COUNT = 5;
/** The level from which the ear cup counts as resting on the skin. */
const GOOD_CONTACT = 3;

/** One ear cup: an oval with its side's letter and level, five dots and the level's name. */
export function SensorContactIndicator({ side, level }: { side: string; level: number | null }) {
  const style = getContactLevelStyle(level);
  const lit = level ?? 0;

  return (
    <div className="flex flex-col items-center gap-2" data-testid={`contact-${side}`}>
      <div
        data-testid="contact-oval"
        className={`flex h-32 w-24 flex-col items-center justify-center rounded-full border-2 shadow-sm transition-colors duration-500 ${style.bg} ${
          level !== null && level >= GOOD_CONTACT ? 'border-current' : 'border-gray-200'
        }`}
      >
        <span className="text-3xl font-semibold text-gray-300 select-none">{side.charAt(0)}</span>
        {level !== null && <span className={`mt-0.5 text-xs font-bold ${style.text}`}>{`${level}/5`}</span>}
      </div>
      <div className="flex gap-1">
        {Array.from({ length: DOT_COUNT }, (_, index) => (
          <span key={index} data-testid="contact-dot" className={`size-2 rounded-full ${index < lit ? style.dot : 'bg-gray-200'}`} />
        ))}
      </div>
      <span className={`text-xs font-medium ${style.text}`}>{style.label}</span>
    </div>
  );
}

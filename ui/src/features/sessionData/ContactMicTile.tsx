import { MICROVOLT } from './packetValues';
import { SMALL_TILE_TEXT, TILE_BACKGROUND } from './tileText';

function ContactMicRow({ number, value }: { number: 1 | 2; value: number }) {
  return (
    <div className="flex h-6 items-center justify-between md:h-[33px]">
      <span className="text-gray-900">
        <span className="hidden lg:inline">Contact Mic {number}</span>
        <span className="lg:hidden">CM{number}</span>
      </span>
      <span className="text-gray-900">
        {value.toFixed(2)} <span className="text-gray-500">{MICROVOLT}</span>
      </span>
    </div>
  );
}

/** The two contact microphones, one row each. */
export function ContactMicTile({ ch1 = 0, ch2 = 0 }: { ch1?: number; ch2?: number }) {
  return (
    <div className={`col-span-2 flex h-[50px] flex-col justify-center px-2 sm:col-span-1 md:h-[70px] md:px-3 ${TILE_BACKGROUND} ${SMALL_TILE_TEXT}`}>
      <ContactMicRow number={1} value={ch1} />
      <ContactMicRow number={2} value={ch2} />
    </div>
  );
}

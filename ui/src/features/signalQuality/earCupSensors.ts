// The eight pads of each ear cup in drawing order: pad 0 at the upper right, then clockwise. The
// left cup carries channels 1 to 6 and two reference pads, the right one channels 7 to 12 and two
// DRL pads.

export type EarCupSide = 'LEFT' | 'RIGHT';

export interface EarCupSensor {
  /** The text printed on the pad. */
  value: string;
  /** The key of the signal-quality object that colours the pad. */
  qualityKey: string;
}

const pad = (value: string, qualityKey: string): EarCupSensor => ({ value, qualityKey });

export const EAR_CUP_SENSORS: Readonly<Record<EarCupSide, readonly EarCupSensor[]>> = {
  LEFT: [
    pad('2', 'ch2Quality'),
    pad('3', 'ch3Quality'),
    pad('4', 'ch4Quality'),
    pad('R', 'refQuality'),
    pad('5', 'ch5Quality'),
    pad('R', 'refQuality'),
    pad('6', 'ch6Quality'),
    pad('1', 'ch1Quality'),
  ],
  RIGHT: [
    pad('7', 'ch7Quality'),
    pad('12', 'ch12Quality'),
    pad('D', 'drlQuality'),
    pad('11', 'ch11Quality'),
    pad('D', 'drlQuality'),
    pad('10', 'ch10Quality'),
    pad('9', 'ch9Quality'),
    pad('8', 'ch8Quality'),
  ],
};

/** Reference and DRL pads are drawn but never count towards an ear cup's verdict. */
export const NON_CHANNEL_KEYS: readonly string[] = ['refQuality', 'drlQuality'];

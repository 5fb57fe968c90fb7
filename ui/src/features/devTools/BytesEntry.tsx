import { useId, useState } from 'react';
import { Caption } from './Caption';
import type { CommandPreset } from './commandPresets';
import { formatHexBytes, parseHexBytes } from './hexBytes';

export interface BytesEntryProps {
  text: string;
  onTextChange: (text: string) => void;
  presets: readonly CommandPreset[];
  /** Classes of the entry's focus ring. */
  focusRing: string;
}

/** What the "Parsed:" line shows for the entry's text. */
export function parsedLine(text: string): string {
  const values = parseHexBytes(text);
  return `Parsed: ${values === undefined ? '—' : formatHexBytes(values)}`;
}

/** The hex entry of a write section, its preset select and the line showing what it parses to. */
export function BytesEntry({ text, onTextChange, presets, focusRing }: BytesEntryProps) {
  const entryId = useId();
  // The select keeps showing the preset chosen last; it starts on its disabled prompt.
  const [presetIndex, setPresetIndex] = useState('');

  const choosePreset = (index: string) => {
    setPresetIndex(index);
    const preset = presets[Number(index)];
    if (preset) onTextChange(preset.value);
  };

  return (
    <div>
      <Caption htmlFor={entryId}>Bytes (hex, space-separated)</Caption>
      <div className="flex gap-2">
        <input
          id={entryId}
          type="text"
          value={text}
          onChange={(event) => onTextChange(event.target.value)}
          placeholder="09 9A 03 35 00"
          spellCheck={false}
          className={`min-w-0 flex-1 rounded border border-gray-300 px-2 py-1.5 font-mono text-xs outline-none focus:ring-1 ${focusRing}`}
        />
        <select
          aria-label="Command presets"
          value={presetIndex}
          onChange={(event) => choosePreset(event.target.value)}
          className="rounded border border-gray-300 bg-white px-2 py-1.5 font-mono text-xs"
        >
          <option value="" disabled>
            cmds…
          </option>
          {presets.map((preset, index) => (
            <option key={preset.label} value={String(index)}>
              {preset.label}
            </option>
          ))}
        </select>
      </div>
      <div className="mt-0.5 font-mono text-xs text-gray-400">{parsedLine(text)}</div>
    </div>
  );
}

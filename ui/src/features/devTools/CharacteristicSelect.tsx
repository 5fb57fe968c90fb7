import type { BleCharacteristic } from '../../api/deviceCommandsApi';

export interface CharacteristicSelectProps {
  chars: BleCharacteristic[];
  value: string;
  onChange: (uuid: string) => void;
  /** The text of a first option with an empty value. */
  placeholder?: string;
  /** Further classes, such as the colour of the focus ring. */
  className?: string;
  id?: string;
}

/** A choice among discovered characteristics, each shown as its UUID and its properties. */
export function CharacteristicSelect({ chars, value, onChange, placeholder, className = '', id }: CharacteristicSelectProps) {
  return (
    <select
      value={value}
      onChange={(event) => onChange(event.target.value)}
      id={id}
      className={`w-full rounded border border-gray-300 bg-white px-2 py-1.5 font-mono text-xs outline-none focus:ring-1 ${className}`}
    >
      {placeholder !== undefined && <option value="">{placeholder}</option>}
      {chars.map((char) => (
        <option key={char.uuid} value={char.uuid}>
          {`${char.uuid} [${char.props}]`}
        </option>
      ))}
    </select>
  );
}

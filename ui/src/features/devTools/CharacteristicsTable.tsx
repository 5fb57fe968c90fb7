import type { BleCharacteristic } from '../../api/deviceCommandsApi';

/** The discovered characteristics, one row each; `uuidColor` colours the UUID column. */
export function CharacteristicsTable({ chars, uuidColor }: { chars: BleCharacteristic[]; uuidColor: string }) {
  return (
    <div className="overflow-x-auto">
      <table className="w-full font-mono text-xs">
        <thead>
          <tr className="text-left text-gray-500">
            <th className="pr-3 font-medium">UUID</th>
            <th className="pr-3 font-medium">Service</th>
            <th className="font-medium">Properties</th>
          </tr>
        </thead>
        <tbody>
          {chars.map((char) => (
            <tr key={char.uuid}>
              <td className={`pr-3 whitespace-nowrap ${uuidColor}`}>{char.uuid}</td>
              <td className="pr-3 whitespace-nowrap text-gray-500">{char.service}</td>
              <td className="text-gray-600">{char.props || '—'}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}

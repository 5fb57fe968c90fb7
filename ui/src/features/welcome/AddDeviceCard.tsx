import { Plus } from 'lucide-react';
import { Tooltip } from '../../components/Tooltip';

export interface AddDeviceCardProps {
  onClick: () => void;
  disabled: boolean;
}

/** The last card of the grid: opens the dialog that adds a listed headset. */
export function AddDeviceCard({ onClick, disabled }: AddDeviceCardProps) {
  const card = (
    <button
      type="button"
      aria-disabled={disabled}
      onClick={() => {
        if (!disabled) onClick();
      }}
      className={`group flex h-[300px] w-full flex-col items-center justify-center gap-3 rounded-lg border-2 p-4 text-center transition ${
        disabled
          ? 'cursor-not-allowed border-gray-300 bg-gray-100 opacity-60'
          : 'cursor-pointer border-dashed border-gray-300 bg-white shadow-sm hover:border-blue-300 hover:shadow-md'
      }`}
    >
      <span
        className={`flex size-14 items-center justify-center rounded-full ${
          disabled ? 'bg-gray-200 text-gray-500' : 'bg-blue-100 text-blue-600 group-hover:bg-blue-200 group-hover:text-blue-700'
        }`}
      >
        <Plus className="size-7" aria-hidden />
      </span>
      <span className="text-base font-semibold text-gray-900">Add New Device</span>
      <span className="max-w-[180px] text-sm text-gray-600">Select a device already paired with your computer to begin recording</span>
    </button>
  );
  if (!disabled) return card;
  return (
    <Tooltip content="All available devices have already been added" placement="right">
      {card}
    </Tooltip>
  );
}

import { useAppDispatch, useAppSelector } from '../../app/hooks';
import { Dropdown } from '../../components/Dropdown';
import { setQualityMode } from '../devicePanel/devicePanelSlice';
import { QUALITY_MODE_OPTIONS } from './qualityModes';
import { selectQualityMode } from '../devicePanel/devicePanelSelectors';

/** The choice of how many bad channels an ear cup may have. */
export function QualityModeDropdown() {
  const dispatch = useAppDispatch();
  const mode = useAppSelector(selectQualityMode);
  const current = QUALITY_MODE_OPTIONS.find((option) => option.key === mode) ?? QUALITY_MODE_OPTIONS[1];
  return (
    <Dropdown
      title="Threshold Strictness"
      size="sm"
      variant="secondary"
      label={
        <span className="flex flex-col text-left">
          <span className="text-xs font-semibold text-gray-700">{current.label}</span>
          <span className="text-[10px] font-normal text-gray-400">{current.desc}</span>
        </span>
      }
      items={QUALITY_MODE_OPTIONS.map((option) => ({
        isRadio: true,
        checked: option.key === mode,
        label: (
          <span className="flex flex-col">
            <span className="font-medium text-gray-900">{option.label}</span>
            <span className="text-[10px] text-gray-500">{option.desc}</span>
          </span>
        ),
        onClick: () => dispatch(setQualityMode(option.key)),
      }))}
    />
  );
}

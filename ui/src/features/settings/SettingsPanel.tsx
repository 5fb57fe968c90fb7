import { useCallback } from 'react';
import { useAppDispatch, useAppSelector } from '../../app/hooks';
import { setOutputDirectory } from '../devicePanel/devicePanelSlice';
import { saveConfig } from '../devicePanel/storageThunks';
import { DirectoryPicker } from './DirectoryPicker';
import { useLogLevel } from './useLogLevel';
import { selectOutputDirectory } from '../devicePanel/devicePanelSelectors';

/** The content of the Settings dialog: the recordings folder and the native log level. */
export function SettingsPanel({ activeRecording = false }: { activeRecording?: boolean }) {
  const dispatch = useAppDispatch();
  const outputDirectory = useAppSelector(selectOutputDirectory);
  const { currentLogLevel, updateLogLevel, LOG_LEVELS } = useLogLevel();

  const saveRecordingsFolder = useCallback(
    (path: string) => {
      dispatch(setOutputDirectory(path));
      void dispatch(saveConfig({ saveToPath: path }));
    },
    [dispatch],
  );

  return (
    <div className="space-y-6">
      <DirectoryPicker label="Save recordings to" selectedPath={outputDirectory} onSelect={saveRecordingsFolder} disabled={Boolean(activeRecording)} />

      <div className="flex items-start justify-between gap-4 rounded-lg bg-gray-50 p-4">
        <div>
          <h4 className="text-sm font-medium text-gray-900">Verbose Logging</h4>
          <p className="text-sm text-gray-500">Enable detailed logging to help find issues</p>
          {currentLogLevel === LOG_LEVELS.TRACE && (
            <p className="text-sm text-gray-500">
              <span className="font-bold">Note:</span> Trace mode is for temporary use during debugging
            </p>
          )}
        </div>
        <select
          aria-label="Log level"
          value={currentLogLevel}
          onChange={(event) => void updateLogLevel(event.target.value)}
          className="h-10 cursor-pointer rounded-md border border-gray-300 bg-gray-100 px-3 text-sm text-gray-900 hover:bg-gray-200"
        >
          {Object.values(LOG_LEVELS).map((level) => (
            <option key={level} value={level}>
              {level}
            </option>
          ))}
        </select>
      </div>
    </div>
  );
}

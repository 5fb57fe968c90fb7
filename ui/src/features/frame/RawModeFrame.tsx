import { useState } from 'react';
import { useAppSelector } from '../../app/hooks';
import { RawDataScreen } from '../rawMode/RawDataScreen';
import { SettingsDialog } from '../settings/SettingsDialog';
import { AboutModal } from '../sidebar/AboutModal';
import { Sidebar } from '../sidebar/Sidebar';

/** The sidebar beside the scrolling raw data screen, with the About and Settings dialogs. */
export function RawModeFrame() {
  const deviceToLink = useAppSelector((state) => state.devicePanel.deviceToLink);
  const activeRecording = useAppSelector((state) => state.devicePanel.activeRecording);
  const [aboutOpen, setAboutOpen] = useState(false);
  const [settingsOpen, setSettingsOpen] = useState(false);

  return (
    <div className="flex h-screen overflow-hidden bg-gray-50">
      <Sidebar deviceToLink={deviceToLink} onInfoClick={() => setAboutOpen(true)} onSettingsClick={() => setSettingsOpen(true)} />
      <div className="min-w-0 flex-1 overflow-y-auto [scrollbar-gutter:stable_both-edges]">
        <div className="p-3 sm:p-5 md:p-8">
          <RawDataScreen />
        </div>
      </div>
      <AboutModal isOpen={aboutOpen} onClose={() => setAboutOpen(false)} />
      <SettingsDialog isOpen={settingsOpen} onClose={() => setSettingsOpen(false)} activeRecording={Boolean(activeRecording)} />
    </div>
  );
}

import { useState, type ReactNode } from 'react';
import { useAppSelector } from '../../app/hooks';
import { SettingsDialog } from '../settings/SettingsDialog';
import { AboutModal } from '../sidebar/AboutModal';
import { Sidebar } from '../sidebar/Sidebar';
import { selectDeviceToLink } from '../devicePanel/devicePanelSelectors';

export interface DeviceScreenFrameProps {
  children: ReactNode;
  /** Passed to the Settings dialog, which locks the recordings folder while it is true. */
  activeRecording?: boolean;
}

/**
 * The frame of a device screen: the sidebar beside a scrolling main area, with the About and
 * Settings dialogs the sidebar opens.
 */
export function DeviceScreenFrame({ children, activeRecording = false }: DeviceScreenFrameProps) {
  const deviceToLink = useAppSelector(selectDeviceToLink);
  const [aboutOpen, setAboutOpen] = useState(false);
  const [settingsOpen, setSettingsOpen] = useState(false);

  return (
    <div className="flex h-screen overflow-hidden bg-gray-50 text-gray-800">
      <Sidebar deviceToLink={deviceToLink} onInfoClick={() => setAboutOpen(true)} onSettingsClick={() => setSettingsOpen(true)} />
      <main className="min-w-0 flex-1 overflow-y-auto p-3 [scrollbar-gutter:stable_both-edges] sm:p-5 md:p-8">{children}</main>
      <AboutModal isOpen={aboutOpen} onClose={() => setAboutOpen(false)} />
      <SettingsDialog isOpen={settingsOpen} onClose={() => setSettingsOpen(false)} activeRecording={activeRecording} />
    </div>
  );
}

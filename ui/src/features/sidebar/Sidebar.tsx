import { Info, RefreshCw, Settings } from 'lucide-react';
import { useState } from 'react';
import { useAppDispatch, useAppSelector } from '../../app/hooks';
import { quorvaneIcon } from '../../assets/images';
import { clearDeviceToLink } from '../devicePanel/devicePanelSlice';
import type { SavedDevice, SelectedDevice } from '../devicePanel/types';
import { useDeviceConnection } from '../deviceConnection/useDeviceConnection';
import { SoftwareUpdateModal } from '../softwareUpdate/SoftwareUpdateModal';
import { useAppUpdater } from '../softwareUpdate/useAppUpdater';
import { DetachDeviceModal } from './DetachDeviceModal';
import { DevicesControl } from './DevicesControl';
import { CONTROL_FACE, CONTROL_ICON, SidebarControl } from './SidebarControl';
import { selectIsRecording, selectSelectedDevice } from '../devicePanel/devicePanelSelectors';

export interface SidebarProps {
  /** The device whose screen is shown; null on the device list. */
  deviceToLink: SavedDevice | null;
  onInfoClick: () => void;
  /** Without it (on the device list) there is no Settings button. */
  onSettingsClick?: () => void;
}

const GREY_BUTTON = `${CONTROL_FACE} cursor-pointer bg-gray-100 hover:bg-gray-200`;

/** The selected device when it has an id, the one thing a detach needs. */
function detachable(device: SelectedDevice | null): (SelectedDevice & { id: string }) | null {
  return device?.id ? (device as SelectedDevice & { id: string }) : null;
}

/** The bar at the left edge of every screen: about, back to the device list, updates, settings. */
export function Sidebar({ deviceToLink, onInfoClick, onSettingsClick }: SidebarProps) {
  const dispatch = useAppDispatch();
  const selectedDevice = useAppSelector(selectSelectedDevice);
  const deviceToDetach = detachable(selectedDevice);
  const activeRecording = useAppSelector(selectIsRecording);
  const { disconnect } = useDeviceConnection();
  const { updateAvailable } = useAppUpdater();
  const [detachOpen, setDetachOpen] = useState(false);
  const [updateOpen, setUpdateOpen] = useState(false);
  const [detaching, setDetaching] = useState(false);

  const attaching = selectedDevice?.status === 'connecting';

  const returnToDeviceList = () => {
    setDetachOpen(false);
    dispatch(clearDeviceToLink());
  };

  async function detach() {
    if (!deviceToDetach) {
      returnToDeviceList();
      return;
    }
    setDetaching(true);
    try {
      // Reports its own failures; the screen goes back to the list either way.
      await disconnect(deviceToDetach.id);
      returnToDeviceList();
    } catch (error) {
      console.error('Failed during device disconnection:', error);
      setDetaching(false);
    }
  }

  // The bar stacks above the screen beside it, so no raised part of the screen hides its
  // tooltips; its dialogs stand outside it and cover it.
  return (
    <>
      <nav className="relative z-40 flex min-h-screen w-20 shrink-0 flex-col items-center border-r border-gray-200 bg-white py-6 shadow-sm">
        <img src={quorvaneIcon} alt="Quorvane Logo" className="mb-8 size-12" />
        <SidebarControl tooltip="About Quorvane Ostrelle">
          <button
            type="button"
            aria-label="About Quorvane Ostrelle"
            onClick={onInfoClick}
            className={`${CONTROL_FACE} cursor-pointer bg-indigo-100 hover:bg-indigo-200`}
          >
            <Info className={`${CONTROL_ICON} text-indigo-600`} aria-hidden />
          </button>
        </SidebarControl>
        <div className="mt-8 flex flex-1 flex-col items-center">
          <DevicesControl hasDevice={deviceToLink !== null} attaching={attaching} onDetachRequest={() => setDetachOpen(true)} />
        </div>
        <div className="flex flex-col items-center gap-4">
          <SidebarControl tooltip="Check for updates">
            <button type="button" aria-label="Check for updates" onClick={() => setUpdateOpen(true)} className={GREY_BUTTON}>
              <RefreshCw className={`${CONTROL_ICON} text-gray-600`} aria-hidden />
              {updateAvailable && (
                <span
                  role="img"
                  aria-label="Update available"
                  className="absolute -top-1 -right-1 size-3 rounded-full border-2 border-white bg-red-500"
                />
              )}
            </button>
          </SidebarControl>
          {deviceToLink && (
            <SidebarControl tooltip="Settings">
              <button type="button" aria-label="Settings" onClick={() => onSettingsClick?.()} className={GREY_BUTTON}>
                <Settings className={`${CONTROL_ICON} text-gray-600`} aria-hidden />
              </button>
            </SidebarControl>
          )}
        </div>
      </nav>
      <DetachDeviceModal
        isOpen={detachOpen}
        device={deviceToDetach}
        activeRecording={activeRecording}
        detaching={detaching}
        onClose={() => setDetachOpen(false)}
        onDetach={() => void detach()}
      />
      <SoftwareUpdateModal isOpen={updateOpen} onClose={() => setUpdateOpen(false)} />
    </>
  );
}

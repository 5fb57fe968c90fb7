import { useEffect, useMemo, useState } from 'react';
import { useAppSelector } from '../../app/hooks';
import { BluetoothPermissionModal } from '../bluetoothPermission/BluetoothPermissionModal';
import { useBluetoothPermission } from '../bluetoothPermission/useBluetoothPermission';
import { DeviceConfigModal } from '../deviceConfig/DeviceConfigModal';
import type { SavedDevice } from '../devicePanel/types';
import { AboutModal } from '../sidebar/AboutModal';
import { Sidebar } from '../sidebar/Sidebar';
import { AddDeviceCard } from './AddDeviceCard';
import { OS_CONNECTED } from './attachAvailability';
import { DeviceCard } from './DeviceCard';
import { selectAvailableDevices, selectSavedDevices, selectShowBluetoothModal } from '../devicePanel/devicePanelSelectors';

/** The name to order by: a record edited by hand may lack one, which must not break the screen. */
const nameOf = (device: SavedDevice): string => (typeof device.name === 'string' ? device.name : '');

/** Devices the system sees connected first, then the others; by name within each group. */
export function orderForCards(devices: readonly SavedDevice[]): SavedDevice[] {
  const connected = (device: SavedDevice) => (device.osStatus === OS_CONNECTED ? 0 : 1);
  return [...devices].sort((a, b) => connected(a) - connected(b) || nameOf(a).localeCompare(nameOf(b)));
}

/** The first screen: the saved headsets as cards, the add card, and the dialogs they open. */
export function WelcomeScreen() {
  const savedDevices = useAppSelector(selectSavedDevices);
  const availableDevices = useAppSelector(selectAvailableDevices);
  const showBluetoothModal = useAppSelector(selectShowBluetoothModal);
  const { openBluetoothSettings } = useBluetoothPermission();
  const [configOpen, setConfigOpen] = useState(false);
  const [aboutOpen, setAboutOpen] = useState(false);
  const [deviceToEdit, setDeviceToEdit] = useState<SavedDevice | null>(null);

  useEffect(() => {
    console.log(
      '[WelcomeScreen] savedDevices updated:',
      savedDevices.map(({ id, name, osStatus, status, connectionState }) => ({ id, name, osStatus, status, connectionState })),
    );
  }, [savedDevices]);

  const cards = useMemo(() => orderForCards(savedDevices), [savedDevices]);
  const allAdded = availableDevices.every((listed) => savedDevices.some((saved) => saved.id === listed.id));

  const closeConfig = () => {
    setConfigOpen(false);
    setDeviceToEdit(null);
  };

  return (
    // As tall as the window and no taller: the main area scrolls by itself and the sidebar stays in view.
    <div className="flex h-screen overflow-hidden bg-gray-50">
      <Sidebar deviceToLink={null} onInfoClick={() => setAboutOpen(true)} />
      <div className="flex min-w-0 flex-1 flex-col">
        <main className="min-h-0 flex-1 overflow-y-auto p-4 pb-24 sm:p-6 md:p-8">
          <div className="grid grid-cols-1 gap-4 sm:grid-cols-2 sm:gap-5 md:gap-6 lg:grid-cols-3 xl:grid-cols-4 2xl:grid-cols-5">
            {cards.map((device) => (
              <DeviceCard
                key={`${device.id}-${device.osStatus ?? 'unknown'}`}
                device={device}
                onEdit={() => {
                  setDeviceToEdit(device);
                  setConfigOpen(true);
                }}
              />
            ))}
            <AddDeviceCard disabled={allAdded} onClick={() => setConfigOpen(true)} />
          </div>
        </main>
      </div>
      <AboutModal isOpen={aboutOpen} onClose={() => setAboutOpen(false)} />
      <DeviceConfigModal isOpen={configOpen} onClose={closeConfig} closeModal={closeConfig} deviceToEdit={deviceToEdit} />
      <BluetoothPermissionModal isOpen={showBluetoothModal} onOpenSettings={() => void openBluetoothSettings()} />
    </div>
  );
}

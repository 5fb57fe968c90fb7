// The console texts that follow device panel actions. They read the state from before and after
// the action, so the reducers stay pure.
import type { AppStartListening } from '../../app/listenerMiddleware';
import { setBatteryLevel, setFirmwareVersion, setPacketLoss, updateDevices, updateDeviceStatus } from './devicePanelSlice';
import { ignoresDisconnected } from './statusGrace';

export function addDevicePanelListeners(startListening: AppStartListening): void {
  startListening({
    actionCreator: setBatteryLevel,
    effect: (action) => console.log(`Updating battery level in Redux: ${action.payload}%`),
  });
  startListening({
    actionCreator: setFirmwareVersion,
    effect: (action) => console.log(`Updating firmware version in Redux: ${action.payload}`),
  });
  startListening({
    actionCreator: setPacketLoss,
    effect: (action) => console.log(`Updating packet loss in Redux: ${action.payload}%`),
  });
  startListening({
    actionCreator: updateDevices,
    effect: () => console.log('📱 updateDevices called with no payload - triggering refresh without state change'),
  });
  startListening({
    actionCreator: updateDeviceStatus,
    effect: (action, api) => {
      const { deviceId, status } = action.payload;
      const before = api.getOriginalState().devicePanel;
      const lastConnectingTime = status === 'connecting' ? action.meta.receivedAt : before.lastConnectingTime;
      if (ignoresDisconnected(lastConnectingTime, status, action.meta.receivedAt)) {
        console.log("Ignoring disconnected status because it's too close to connecting state");
        return;
      }
      const selected = before.selectedDevice?.id === deviceId ? before.selectedDevice : null;
      const listed = before.availableDevices.find((device) => device.id === deviceId);
      const previous = (selected ? selected.status : listed?.status) || 'unknown';
      if (previous !== status) {
        console.log(`[STATUS_CHANGE] Device ${deviceId} status changed from '${previous}' to '${status}'`);
      }
    },
  });
}

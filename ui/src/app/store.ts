import { configureStore } from '@reduxjs/toolkit';
import { batteryReducer } from '../features/battery/batterySlice';
import { addDevicePanelListeners } from '../features/devicePanel/devicePanelListeners';
import { devicePanelReducer } from '../features/devicePanel/devicePanelSlice';
import { toastsReducer } from '../features/toasts/toastsSlice';
import { listenerMiddleware, startAppListening } from './listenerMiddleware';

addDevicePanelListeners(startAppListening);

export function makeStore() {
  return configureStore({
    reducer: {
      devicePanel: devicePanelReducer,
      toasts: toastsReducer,
      battery: batteryReducer,
    },
    middleware: (getDefaultMiddleware) => getDefaultMiddleware().prepend(listenerMiddleware.middleware),
  });
}

export type AppStore = ReturnType<typeof makeStore>;
export type RootState = ReturnType<AppStore['getState']>;
export type AppDispatch = AppStore['dispatch'];

import { configureStore } from '@reduxjs/toolkit';
import { bridgeCheckReducer } from '../features/bridgeCheck/bridgeCheckSlice';

export function makeStore() {
  return configureStore({
    reducer: {
      bridgeCheck: bridgeCheckReducer,
    },
  });
}

export type AppStore = ReturnType<typeof makeStore>;
export type RootState = ReturnType<AppStore['getState']>;
export type AppDispatch = AppStore['dispatch'];

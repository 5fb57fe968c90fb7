import { useEffect, useRef } from 'react';
import { useAppDispatch, useAppSelector } from '../../app/hooks';
import { subscribeToNotifications } from '../devicePanel/subscriptionThunks';
import { WelcomeScreen } from '../welcome/WelcomeScreen';
import { MetricModePlaceholder, RawModePlaceholder } from './screens';
import { runStartUpChain } from './startUp';
import { useDevicePolling } from './useDevicePolling';
import { useDiagnosticsHotKey } from './useDiagnosticsHotKey';

/** Runs the page's start-up, keeps the device list fresh and shows the screen the store names. */
export function MainView() {
  const dispatch = useAppDispatch();
  const deviceToLink = useAppSelector((state) => state.devicePanel.deviceToLink);
  const deviceMode = useAppSelector((state) => state.devicePanel.deviceMode);

  useDevicePolling();
  useDiagnosticsHotKey();

  // Once per page load, even where React runs effects twice.
  const started = useRef(false);
  useEffect(() => {
    if (started.current) return;
    started.current = true;
    void runStartUpChain(dispatch);
    void dispatch(subscribeToNotifications());
  }, [dispatch]);

  if (deviceToLink === null) return <WelcomeScreen />;
  // The metric and raw screens bring their own frames when they come.
  if (deviceMode === 'metric') return <MetricModePlaceholder />;
  return <RawModePlaceholder />;
}

import { useEffect, useRef } from 'react';
import { useAppDispatch, useAppSelector } from '../../app/hooks';
import { subscribeToNotifications } from '../devicePanel/subscriptionThunks';
import { WelcomeScreen } from '../welcome/WelcomeScreen';
import { MetricModeScreen } from '../metricMode/MetricModeScreen';
import { RawModeFrame } from './RawModeFrame';
import { runStartUpChain } from './startUp';
import { useDevicePolling } from './useDevicePolling';
import { useDiagnosticsHotKey } from './useDiagnosticsHotKey';
import { selectDeviceMode, selectDeviceToLink } from '../devicePanel/devicePanelSelectors';

/** Runs the page's start-up, keeps the device list fresh and shows the screen the store names. */
export function MainView() {
  const dispatch = useAppDispatch();
  const deviceToLink = useAppSelector(selectDeviceToLink);
  const deviceMode = useAppSelector(selectDeviceMode);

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
  if (deviceMode === 'metric') return <MetricModeScreen />;
  return <RawModeFrame />;
}

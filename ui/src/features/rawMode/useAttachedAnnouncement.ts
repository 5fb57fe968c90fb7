import { useEffect, useRef } from 'react';
import { useAppDispatch } from '../../app/hooks';
import { reportDeviceEvent } from '../deviceLog/reportDeviceEvent';

/** Announces "Device attached" the first time the selected device is connected after the screen opened. */
export function useAttachedAnnouncement(selectedStatus: string | null | undefined): void {
  const dispatch = useAppDispatch();
  const announced = useRef(false);

  useEffect(() => {
    if (selectedStatus !== 'connected' || announced.current) return;
    announced.current = true;
    reportDeviceEvent(dispatch, 'success', 'Device attached');
  }, [selectedStatus, dispatch]);
}

import { useEffect, useRef, useState } from 'react';
import { loggedOr } from '../../api/failures';
import { versionApi } from '../../api/versionApi';

/**
 * The application's version, asked for once when the component is created; empty until the
 * answer comes and after a failed request.
 */
export function useAppVersion(): string {
  const [version, setVersion] = useState('');
  // Once per component, even where React runs effects twice.
  const asked = useRef(false);

  useEffect(() => {
    if (asked.current) return;
    asked.current = true;
    void loggedOr('Failed to get app version:', '', versionApi.getVersion()).then(setVersion);
  }, []);

  return version;
}

import { useEffect, useState } from 'react';
import { FEATURE_FLAG_CHANGED, getFeatureFlag, initFeatureFlags } from './featureFlags';

/** The flag's current value; the component renders again when the flag changes. */
export function useFeatureFlag(name: string): unknown {
  const [value, setValue] = useState<unknown>(() => getFeatureFlag(name));

  // A component that mounts reads the stored flags afresh.
  useEffect(() => {
    initFeatureFlags();
  }, []);

  useEffect(() => {
    setValue(getFeatureFlag(name));
    const onChange = (event: CustomEvent<{ flag: string; value: unknown }>) => {
      if (event.detail.flag === name) setValue(event.detail.value);
    };
    window.addEventListener(FEATURE_FLAG_CHANGED, onChange);
    return () => window.removeEventListener(FEATURE_FLAG_CHANGED, onChange);
  }, [name]);

  return value;
}

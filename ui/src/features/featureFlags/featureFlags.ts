// Developer feature flags, kept in the web view's local storage so they survive restarts.
// window.setFeatureFlag lets a developer switch one from the web view's console; every change
// is announced as a "featureFlagChanged" event on window.

export type FeatureFlags = Record<string, unknown>;

export interface FeatureFlagChange {
  flag: string;
  value: unknown;
}

declare global {
  interface Window {
    featureFlags?: FeatureFlags;
    setFeatureFlag?: (name: string, value: unknown) => void;
  }
  interface WindowEventMap {
    featureFlagChanged: CustomEvent<FeatureFlagChange>;
  }
}

export const FEATURE_FLAGS_STORAGE_KEY = 'quorvane_feature_flags';
export const FEATURE_FLAG_CHANGED = 'featureFlagChanged';

const DEFAULT_FLAGS: FeatureFlags = { drussel: false };

/** (Re)loads the flags from local storage over the defaults and installs window.setFeatureFlag. */
export function initFeatureFlags(): void {
  window.featureFlags = { ...DEFAULT_FLAGS };
  try {
    const stored = localStorage.getItem(FEATURE_FLAGS_STORAGE_KEY);
    if (stored !== null) {
      const parsed: unknown = JSON.parse(stored);
      // Only an object holds flags; anything else would spread into nonsense keys.
      if (!parsed || typeof parsed !== 'object' || Array.isArray(parsed)) {
        throw new Error(`not an object of flags: ${stored.slice(0, 80)}`);
      }
      window.featureFlags = { ...DEFAULT_FLAGS, ...(parsed as FeatureFlags) };
    }
  } catch (error) {
    console.error('Failed to load feature flags from localStorage:', error);
  }
  window.setFeatureFlag = setFeatureFlag;
  console.log('[FeatureFlags] Dev mode: use setFeatureFlag("drussel", true) in console');
}

function flags(): FeatureFlags {
  if (!window.featureFlags) initFeatureFlags();
  return window.featureFlags!;
}

/** The flag's current value; undefined for a name never set. */
export function getFeatureFlag(name: string): unknown {
  return flags()[name];
}

/** Sets, stores and announces one flag. A failed save keeps the value for this page load. */
export function setFeatureFlag(name: string, value: unknown): void {
  const current = flags();
  current[name] = value;
  try {
    localStorage.setItem(FEATURE_FLAGS_STORAGE_KEY, JSON.stringify(current));
  } catch (error) {
    console.error('Failed to save feature flags to localStorage:', error);
  }
  window.dispatchEvent(new CustomEvent<FeatureFlagChange>(FEATURE_FLAG_CHANGED, { detail: { flag: name, value } }));
}

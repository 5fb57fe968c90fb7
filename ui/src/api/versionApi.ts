// The application's version as the native side reports it. Failures are passed on.
import { invoke } from '../bridge/native';

export const versionApi = {
  getVersion: () => invoke<string>('get_version'),
};

import { createAsyncThunk } from '@reduxjs/toolkit';
import { invoke } from '../../bridge/native';
import { versionApi } from '../../api/versionApi';

/** A command name the native side does not register, so the call is refused. */
export const MISSING_COMMAND = 'no_such_command';

export const fetchVersion = createAsyncThunk('bridgeCheck/fetchVersion', () => versionApi.getVersion());

export const callMissingCommand = createAsyncThunk('bridgeCheck/callMissingCommand', () =>
  invoke<unknown>(MISSING_COMMAND),
);

// What the bridge check panel shows: the answer to get_version, the refusal of a command the
// native side does not have, and the last native events received.
import { createSlice, type PayloadAction } from '@reduxjs/toolkit';
import { callMissingCommand, fetchVersion } from './bridgeCheckThunks';

export const RECENT_EVENTS_LIMIT = 20;

export interface ReceivedEvent {
  name: string;
  payload: unknown;
}

export type CallOutcome =
  | { status: 'idle' }
  | { status: 'pending' }
  | { status: 'resolved'; value: string }
  | { status: 'rejected'; error: string };

export interface BridgeCheckState {
  version: CallOutcome;
  missingCommand: CallOutcome;
  /** Newest first. */
  recentEvents: ReceivedEvent[];
}

const initialState: BridgeCheckState = {
  version: { status: 'idle' },
  missingCommand: { status: 'idle' },
  recentEvents: [],
};

const bridgeCheckSlice = createSlice({
  name: 'bridgeCheck',
  initialState,
  reducers: {
    nativeEventReceived(state, action: PayloadAction<ReceivedEvent>) {
      state.recentEvents.unshift(action.payload);
      state.recentEvents.length = Math.min(state.recentEvents.length, RECENT_EVENTS_LIMIT);
    },
  },
  extraReducers: (builder) => {
    builder
      .addCase(fetchVersion.pending, (state) => {
        state.version = { status: 'pending' };
      })
      .addCase(fetchVersion.fulfilled, (state, action) => {
        state.version = { status: 'resolved', value: action.payload };
      })
      .addCase(fetchVersion.rejected, (state, action) => {
        state.version = { status: 'rejected', error: action.error.message ?? 'Unknown error' };
      })
      .addCase(callMissingCommand.pending, (state) => {
        state.missingCommand = { status: 'pending' };
      })
      .addCase(callMissingCommand.fulfilled, (state, action) => {
        state.missingCommand = { status: 'resolved', value: JSON.stringify(action.payload) };
      })
      .addCase(callMissingCommand.rejected, (state, action) => {
        state.missingCommand = { status: 'rejected', error: action.error.message ?? 'Unknown error' };
      });
  },
});

export const { nativeEventReceived } = bridgeCheckSlice.actions;
export const bridgeCheckReducer = bridgeCheckSlice.reducer;

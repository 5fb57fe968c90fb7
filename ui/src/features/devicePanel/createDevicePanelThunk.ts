import { createAsyncThunk } from '@reduxjs/toolkit';
import type { AppDispatch, RootState } from '../../app/store';

/** createAsyncThunk that knows the page's state and dispatch. */
export const createDevicePanelThunk = createAsyncThunk.withTypes<{ state: RootState; dispatch: AppDispatch }>();

// Short messages shown in the window's top right corner, oldest first.
import { createSlice, type PayloadAction } from '@reduxjs/toolkit';
import { randomId } from '../../lib/randomId';

export type ToastId = string | number;

/** "info", "success", "warning" or "danger"; any other type shows in the default style. */
export type ToastType = string;

export interface ToastMessage {
  id: ToastId;
  type: ToastType;
  message: string;
}

/** A toast to show; without an id it gets a random one. */
export type NewToast = Omit<ToastMessage, 'id'> & { id?: ToastId };

export type ToastsState = ToastMessage[];

const initialState: ToastsState = [];

/**
 * The id itself when no shown toast has it, else the first of "<id>-2", "<id>-3", ... that is
 * free. Ids made from the current time in milliseconds meet when two toasts come in the same
 * millisecond; sharing one, closing either would remove both.
 */
function freeId(shown: ToastsState, id: ToastId): ToastId {
  const taken = new Set(shown.map((toast) => String(toast.id)));
  if (!taken.has(String(id))) return id;
  let suffix = 2;
  while (taken.has(`${id}-${suffix}`)) suffix += 1;
  return `${id}-${suffix}`;
}

const toastsSlice = createSlice({
  name: 'toasts',
  initialState,
  reducers: {
    addToast: {
      reducer(state, action: PayloadAction<ToastMessage>) {
        state.push({ ...action.payload, id: freeId(state, action.payload.id) });
      },
      prepare(toast: NewToast) {
        return { payload: { ...toast, id: toast.id ?? randomId() } };
      },
    },
    /** Removes every toast with that id. */
    removeToast(state, action: PayloadAction<ToastId>) {
      return state.filter((toast) => toast.id !== action.payload);
    },
  },
});

export const { addToast, removeToast } = toastsSlice.actions;
export const toastsReducer = toastsSlice.reducer;

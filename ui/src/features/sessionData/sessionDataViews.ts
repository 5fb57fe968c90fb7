import type { ComponentType } from 'react';
import type { DataPacket } from '../../constants/packets';
import { PROTOCOL_IDS } from '../../constants/protocols';
import { DrusselDataView } from './DrusselDataView';
import { PavikDataView } from './PavikDataView';
import { StrovaDataView } from './StrovaDataView';

export type SessionDataComponent = ComponentType<{ data: DataPacket | null }>;

/** The packet view of each protocol; a lookup outside the table (even "constructor") finds none. */
export const sessionDataViews: Readonly<Partial<Record<string, SessionDataComponent>>> = Object.freeze(
  Object.assign(Object.create(null) as Record<string, SessionDataComponent>, {
    [PROTOCOL_IDS.DRUSSEL]: DrusselDataView,
    [PROTOCOL_IDS.STROVA]: StrovaDataView,
    [PROTOCOL_IDS.PAVIK]: PavikDataView,
  }),
);

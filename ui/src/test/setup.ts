import { cleanup } from '@testing-library/react';
import { afterEach } from 'vitest';
import { cancelAllGridTicks } from '../lib/paintGrid';

// Testing Library unmounts by itself only when test globals are on; they are not here.
afterEach(cleanup);
// A tick left waiting by one case (under fake timers, say) must not hold up the next one's.
afterEach(cancelAllGridTicks);

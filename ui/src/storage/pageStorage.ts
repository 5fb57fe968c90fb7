import { PersistentStorage } from './PersistentStorage';

/** The page's one storage object; the rest of the page reaches it through storageApi. */
export const pageStorage = new PersistentStorage();

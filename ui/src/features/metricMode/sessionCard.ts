/** The light grey box of the screen's contact and data cards. */
export const SESSION_CARD = 'rounded-lg border border-gray-200 bg-gray-50 p-3 md:p-4';

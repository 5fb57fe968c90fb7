// Spacing shared by the packet views: rows and grid cells 4 px apart, 8 px from 768 px.
export const VIEW_ROWS = 'flex flex-col gap-1 md:gap-2';
export const GRID_GAP = 'grid gap-1 md:gap-2';

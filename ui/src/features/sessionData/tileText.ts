// Text sizes shared by the tiles: they grow at 900 px and again at 1024 px.
export const TILE_TEXT = 'text-[11px] min-[900px]:text-xs lg:text-sm';
export const TILE_UNIT_TEXT = 'text-[10px] min-[900px]:text-xs lg:text-sm';
export const SMALL_TILE_TEXT = 'text-[11px] min-[900px]:text-xs';
export const TILE_BACKGROUND = 'rounded-lg bg-gray-100';

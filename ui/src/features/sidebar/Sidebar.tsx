import type { SavedDevice } from '../devicePanel/types';

export interface SidebarProps {
  deviceToLink: SavedDevice | null;
  onInfoClick: () => void;
  onSettingsClick?: () => void;
}

/** The bar at the left edge of every screen. */
export function Sidebar(_props: SidebarProps) {
  return <nav className="w-20 shrink-0 border-r border-gray-200 bg-white" />;
}

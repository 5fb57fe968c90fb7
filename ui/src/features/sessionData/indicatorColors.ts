const GREEN = '#10B981';
const AMBER = '#F59E0B';
const RED = '#EF4444';
const GREY = '#9CA3AF';

/** Green up to 5 %, amber up to 10 %, red above; grey when the loss is not known. */
export function packetLossColor(packetLoss: number | null): string {
  if (packetLoss == null) return GREY;
  if (packetLoss > 10) return RED;
  if (packetLoss > 5) return AMBER;
  return GREEN;
}

/** Green while a marker is set, red otherwise. */
export function eventMarkerColor(eventMarker: number): string {
  return eventMarker !== 0 ? GREEN : RED;
}

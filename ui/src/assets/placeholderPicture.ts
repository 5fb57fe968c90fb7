// The device cards' picture for a device whose protocol has none: a 300 x 200 card with the
// device name, drawn here as an SVG data URL so the page never fetches a picture from outside.

const WIDTH = 300;
const HEIGHT = 200;
const BACKGROUND = '#e2e8f0';
const TEXT_COLOUR = '#3b82f6';

function escapeXml(text: string): string {
  return text.replace(/[<>&"']/g, (c) => `&#${c.charCodeAt(0)};`);
}

/** A data URL of the placeholder picture showing `text`. */
export function placeholderPicture(text: string): string {
  const svg =
    `<svg xmlns="http://www.w3.org/2000/svg" width="${WIDTH}" height="${HEIGHT}" viewBox="0 0 ${WIDTH} ${HEIGHT}">` +
    `<rect width="${WIDTH}" height="${HEIGHT}" fill="${BACKGROUND}"/>` +
    `<text x="50%" y="50%" dominant-baseline="middle" text-anchor="middle" ` +
    `font-family="ui-sans-serif, system-ui, sans-serif" font-size="20" fill="${TEXT_COLOUR}">${escapeXml(text)}</text>` +
    `</svg>`;
  return `data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`;
}

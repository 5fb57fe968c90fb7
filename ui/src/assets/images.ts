// The maker's wordmark and mark, served from /assets/ (the headset pictures are PROTOCOL_IMAGES).
export { default as brandLogo } from './brand-logo.svg?no-inline';
export { default as quorvaneIcon } from './quorvane-icon.svg?no-inline';

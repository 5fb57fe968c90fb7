export function greeting() {
  return 'loaded on demand';
}

export function show(root) {
  root.textContent = "loaded on demand";
}

// Loaded with import() so the page proves that a module split off by the bundler loads from
// the embedded assets too.
export default function OnDemandNote() {
  return <p className="text-xs text-gray-500">Module loaded on demand</p>;
}

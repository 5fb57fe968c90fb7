/** The device screen of metric mode, with its own frame. */
export function MetricModeScreen() {
  return <p className="text-gray-600">Metric mode screen</p>;
}

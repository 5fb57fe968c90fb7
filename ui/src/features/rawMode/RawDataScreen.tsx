/** The device screen of raw mode. */
export function RawDataScreen() {
  return <p className="text-gray-600">Raw data screen</p>;
}

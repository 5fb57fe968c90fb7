// Byte presets offered beside the hex entry of the developer tools. An empty value empties
// the entry. The blanks in the labels line the parenthesised parts up in the select.

export interface CommandPreset {
  label: string;
  value: string;
}

const named = (label: string): CommandPreset => ({ label, value: '' });

export const BLE_DEV_TOOL_PRESETS: readonly CommandPreset[] = [
  { label: 'start_session  (09 9A 03 35 00)', value: '09 9A 03 35 00' },
  { label: 'stop_session   (09 9A 03 36 00)', value: '09 9A 03 36 00' },
  ...[
    'enable_eeg',
    'get_eeg_mode',
    'get_current_state',
    'enable_raw_mode',
    'disable_raw_mode',
    'enable_metrics_mode',
    'disable_metrics_mode',
    'start_metrics_stream',
    'get_battery_level',
    'get_clock',
    'update_clock',
    'get_connected_devices',
    'get_raw_eeg_feature',
    'get_stm32_uuid',
    'get_zt_serial_number',
    'get_application_ver',
  ].map(named),
];

export const METRIC_COMMAND_PRESETS: readonly CommandPreset[] = [
  ...BLE_DEV_TOOL_PRESETS,
  named('get_clock              (Drussel)'),
  named('update_clock           (Drussel)'),
  named('get_battery_level      (Drussel)'),
];

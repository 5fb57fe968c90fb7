// Records what loaded and speaks the bridge, so the end-to-end test can read it all from
// window.__e2e.
import { invoke, installReceiver } from './bridge.js';

const e2e = (window.__e2e = { moduleRan: true, events: [], errors: [] });
const status = document.getElementById('status');

async function start() {
  const dynamic = await import('./dynamic.js');
  e2e.dynamicImport = dynamic.greeting();
  e2e.headingColor = getComputedStyle(document.getElementById('heading')).color;

  // Raised on an SDK thread before anything listens: they must wait for the ready call.
  await invoke('__test_raise_callbacks', { deviceId: 'E2:E2:E2:00:00:01', notifications: 3 });
  installReceiver((message) => {
    e2e.events.push(message);
    const item = document.createElement('li');
    item.textContent = `${message.event}: ${JSON.stringify(message.payload)}`;
    document.getElementById('events').append(item);
  });
  await invoke('__bridge_ready');
  e2e.version = await invoke('get_version');
  status.textContent = `Module, style sheet and dynamic import loaded; native version ${e2e.version}`;
  e2e.ready = true;
}

start().catch((error) => {
  e2e.errors.push(String(error && error.message ? error.message : error));
  status.textContent = `Start failed: ${error}`;
});

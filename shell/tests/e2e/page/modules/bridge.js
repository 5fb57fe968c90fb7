// A small page half of the bridge: commands as JSON text through the "invoke" handler, events
// through window.__ostrelleBridge.receive.
export async function invoke(cmd, args = {}) {
  const reply = await window.webkit.messageHandlers.invoke.postMessage(JSON.stringify({ cmd, args }));
  return JSON.parse(reply);
}

export function installReceiver(onMessage) {
  window.__ostrelleBridge = {
    receive(message) {
      onMessage(typeof message === 'string' ? JSON.parse(message) : message);
    },
  };
}

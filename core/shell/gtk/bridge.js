// The page's bridge to the native core, injected before any page script: commands, events, the
// folder dialog and window dragging. Native replies and events arrive as JSON text and are only
// ever parsed, never evaluated.
(() => {
  'use strict';
  const channel = window.webkit.messageHandlers.korvalis;
  const platform = Object.freeze(JSON.parse(__KORVALIS_PLATFORM_JSON__));
  const listeners = new Map();

  const post = (message) =>
    channel.postMessage(JSON.stringify(message)).then((reply) => JSON.parse(reply));

  const invoke = (command, args = {}) =>
    post({ kind: 'invoke', command: String(command), args }).then((reply) => {
      if (Object.hasOwn(reply, 'error')) throw reply.error;
      return reply.ok;
    });

  const listen = (event, handler) => {
    const name = String(event);
    if (!listeners.has(name)) listeners.set(name, new Set());
    const entry = (payload) => handler(payload);
    listeners.get(name).add(entry);
    const unlisten = () => {
      listeners.get(name)?.delete(entry);
      return Promise.resolve();
    };
    return Promise.resolve(unlisten);
  };

  const openFolderDialog = ({ title = '' } = {}) =>
    post({ kind: 'folder_dialog', title: String(title) }).then((reply) => reply.ok ?? null);

  // Events come in batches, in the order they were emitted. Each reaches the listeners that
  // are registered when it arrives.
  const deliver = (batchText) => {
    for (const [name, payload] of JSON.parse(batchText)) {
      for (const handler of [...(listeners.get(name) ?? [])]) {
        try {
          handler(payload);
        } catch (error) {
          console.error(error);
        }
      }
    }
  };

  // A press on the marked title strip, outside its buttons, moves the window.
  const startDrag = (event) => {
    if (event.button !== 0 || !(event.target instanceof Element)) return;
    const region = event.target.closest('[data-drag-region]');
    if (!region) return;
    const exempt = event.target.closest('[data-no-drag]');
    if (exempt && region.contains(exempt)) return;
    post({ kind: 'drag' }).catch(() => {});
  };
  window.addEventListener('mousedown', startDrag, true);

  const define = (name, value) =>
    Object.defineProperty(window, name, { value, writable: false, configurable: false });
  define('__KORVALIS__', Object.freeze({ invoke, listen, openFolderDialog, platform }));
  define('__KORVALIS_DELIVER__', deliver);
})();

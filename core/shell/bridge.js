// The page's bridge to the native core, injected before any page script by both shells:
// commands, events, the folder dialog and window dragging. Native replies and events arrive as
// JSON text and are only ever parsed, never evaluated.
(() => {
  'use strict';
  const platform = Object.freeze(JSON.parse(__KORVALIS_PLATFORM_JSON__));
  const listeners = new Map();

  // Events come in batches, in the order they were emitted. Each reaches the listeners that
  // are registered when it arrives.
  const deliver = (batch) => {
    for (const [name, payload] of batch) {
      for (const handler of [...(listeners.get(name) ?? [])]) {
        try {
          handler(payload);
        } catch (error) {
          console.error(error);
        }
      }
    }
  };

  // WebKitGTK answers each message itself; its event batches come through __KORVALIS_DELIVER__.
  const replyChannel = (channel) => (message) =>
    channel.postMessage(JSON.stringify(message)).then((reply) => JSON.parse(reply));

  // WebView2 has one message stream each way: replies carry the call's id, batches "events".
  // After a reload the runtime hands the new document whatever the host posts, replies to the old
  // document's calls included; ids that begin with a key of this document's own keep those from
  // settling a call of this one.
  const webMessageChannel = (webview) => {
    const pending = new Map();
    const documentKey = Array.from(crypto.getRandomValues(new Uint32Array(2)), (n) =>
      n.toString(36),
    ).join('');
    let lastId = 0;
    webview.addEventListener('message', (event) => {
      if (typeof event.data !== 'string') return;
      const message = JSON.parse(event.data);
      if (Object.hasOwn(message, 'events')) {
        deliver(message.events);
        return;
      }
      const settle = pending.get(message.id);
      pending.delete(message.id);
      settle?.(message);
    });
    return (message) =>
      new Promise((resolve) => {
        const id = `${documentKey}.${++lastId}`;
        pending.set(id, resolve);
        webview.postMessage(JSON.stringify({ ...message, id }));
      });
  };

  const post = window.chrome?.webview
    ? webMessageChannel(window.chrome.webview)
    : replyChannel(window.webkit.messageHandlers.korvalis);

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

  // A press on the marked title strip, outside its buttons, moves the window. (WebView2 moves it
  // by the stylesheet's app-region without help; the message is harmless there.)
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
  define('__KORVALIS_DELIVER__', (batchText) => deliver(JSON.parse(batchText)));
})();

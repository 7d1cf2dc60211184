// A recording stand-in for the native bridge, installed into the page before any page script runs.

// Runs inside the page (passed to page.addInitScript), so it may use nothing from this module's scope.
// answers: { command: { value } | { error } | { pending: true } }; "openFolderDialog" and "listen" are
// answered the same way (a "listen" answer only says whether registration waits for the test).
export function installFakeBridge({ answers, platform }) {
  const log = [];
  const waiting = new Map();
  const listeners = new Map();
  let nextListenerId = 1;

  function answer(key, valueOnSuccess) {
    const planned = answers[key] ?? {};
    if (planned.pending) {
      return new Promise((resolve, reject) => {
        if (!waiting.has(key)) waiting.set(key, []);
        waiting.get(key).push({ resolve: (value) => resolve(valueOnSuccess ?? value), reject });
      });
    }
    if ("error" in planned) return Promise.reject(planned.error);
    return Promise.resolve(valueOnSuccess ?? planned.value ?? null);
  }

  window.__KORVALIS__ = {
    invoke(command, args = {}) {
      log.push({ call: "invoke", command, args: JSON.parse(JSON.stringify(args)) });
      return answer(command);
    },
    listen(event, handler) {
      log.push({ call: "listen", event });
      const id = nextListenerId++;
      listeners.set(id, { event, handler });
      const unlisten = () => {
        log.push({ call: "unlisten", event });
        listeners.delete(id);
        return Promise.resolve();
      };
      return answer("listen", unlisten);
    },
    openFolderDialog(options) {
      log.push({ call: "openFolderDialog", options: JSON.parse(JSON.stringify(options)) });
      return answer("openFolderDialog");
    },
    platform,
  };

  window.__fake = {
    log,
    emit(event, payload) {
      for (const listener of [...listeners.values()]) if (listener.event === event) listener.handler(payload);
    },
    waitingCount: (key) => waiting.get(key)?.length ?? 0,
    listenerCount: () => listeners.size,
    resolve(key, value) {
      waiting.get(key).shift().resolve(value);
    },
    reject(key, error) {
      waiting.get(key).shift().reject(error);
    },
  };
}

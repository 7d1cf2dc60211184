// The WebView2 runtime's window.chrome.webview as its reference describes it, played in Chromium: by the page
// suite's emulated host and by the Windows flows' browser host in front of the stand-in runtime. Both install
// installWebViewRuntime into every document before the bridge script.
//
// postMessage(value) hands the host the value's JSON text, and its text as a string only if it was one (the
// shell reads nothing else); the host's PostWebMessageAsString reaches the page later, one "message" event per
// message in order, whose data is that string.

// Runs in the page, so it may use nothing from this module's scope. It talks to the host through two functions
// the host gives every document before it runs: window.__webviewHostReceive(text) takes each posted message as
// the JSON text of { json, string }; window.__webviewHostDocument(), if there, hears of each new document. The
// host posts through window.__webviewPost(data).
export function installWebViewRuntime() {
  const receive = window.__webviewHostReceive;
  const target = new EventTarget();
  // A task of its own per message, in order, and untouched by a test's fake clock.
  const channel = new MessageChannel();
  channel.port1.onmessage = (event) => target.dispatchEvent(new MessageEvent("message", { data: event.data }));
  const webview = {
    postMessage(value) {
      const json = JSON.stringify(value);
      if (json === undefined) throw new TypeError("postMessage: the value has no JSON form");
      receive(JSON.stringify({ json, string: typeof value === "string" ? value : null }));
    },
    addEventListener: (...args) => target.addEventListener(...args),
    removeEventListener: (...args) => target.removeEventListener(...args),
  };
  window.chrome = Object.assign(window.chrome ?? {}, { webview });
  Object.defineProperty(window, "__webviewPost", { value: (data) => channel.port2.postMessage(data) });
  window.__webviewHostDocument?.();
}

// The same as a script text, for hosts that hand the browser source rather than a function.
export const kWebViewRuntimeSource = `(${installWebViewRuntime})();`;

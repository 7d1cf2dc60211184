// The WebView2 side of the bridge, played in Chromium: the runtime's window.chrome.webview (chrome_webview.mjs),
// and a host that answers the page's messages as the Windows shell does.
//
// The runtime: a message posted while no document is there (during a navigation) is dropped, and one posted
// afterwards reaches the new document.
// The shell: every call carries an id that comes back with its reply, {"ok": value} or {"error": text};
// events go out as one message {"events": [[name, payload], ...]} per wake-up, queued with the replies.

import { readFile } from "node:fs/promises";
import { installWebViewRuntime } from "./chrome_webview.mjs";

const kBridgePath = new URL("../../../core/shell/bridge.js", import.meta.url);
const kWaitMs = 10000;

// The injected script as the shell builds it: the platform values as one JSON string literal.
export async function bridgeSource(platform) {
  const source = await readFile(kBridgePath, "utf8");
  return source.replace("__KORVALIS_PLATFORM_JSON__", JSON.stringify(JSON.stringify(platform)));
}

// answers: { command | "folder_dialog": { value } | { error } | { hold: true } }; a command with no answer
// gets the shell's "command NAME not found".
export class WebViewHost {
  constructor(page, answers) {
    this.page = page;
    this.answers = answers;
    // Every message as the page posted it: { json, text } (text null when it was no string).
    this.received = [];
    this.held = [];
    this.dropped = [];
    this.documents = 0;
    this.present = false;
    this.outbox = Promise.resolve();
  }

  // Before the page's first navigation.
  static async attach(page, { answers, platform }) {
    const host = new WebViewHost(page, answers);
    await page.exposeBinding("__webviewHostReceive", (_, message) => {
      const { json, string } = JSON.parse(message);
      host.receive(json, string);
    });
    await page.exposeBinding("__webviewHostDocument", () => {
      host.documents += 1;
      host.present = true;
    });
    await page.addInitScript(installWebViewRuntime);
    await page.addInitScript(await bridgeSource(platform));
    return host;
  }

  // The page's calls, parsed, in the order received.
  calls() {
    return this.received.filter((message) => message.text !== null).map((message) => JSON.parse(message.text));
  }

  receive(json, text) {
    this.received.push({ json, text });
    // TryGetWebMessageAsString fails on anything else, and the shell drops it.
    if (text === null) return;
    let message = null;
    try {
      message = JSON.parse(text);
    } catch {}
    const call = message !== null && typeof message === "object" && !Array.isArray(message) ? message : {};
    const id = call.id ?? null;
    if (call.kind === "invoke") this.answer(call.command, { id, call });
    else if (call.kind === "folder_dialog") this.answer("folder_dialog", { id, call });
    else if (call.kind === "drag") this.reply(id, { ok: null });
    else this.reply(id, { error: `call refused: ${call.kind ?? ""}` });
  }

  answer(key, held) {
    const planned = this.answers[key];
    if (planned === undefined) this.reply(held.id, { error: `command ${key} not found` });
    else if (planned.hold) this.held.push({ key, ...held });
    else if ("error" in planned) this.reply(held.id, { error: planned.error });
    else this.reply(held.id, { ok: planned.value ?? null });
  }

  // Answers the oldest held call of `key` with { ok } or { error }.
  release(key, envelope) {
    const index = this.held.findIndex((held) => held.key === key);
    if (index < 0) throw new Error(`no held call of ${key}`);
    const [held] = this.held.splice(index, 1);
    return this.reply(held.id, envelope);
  }

  reply(id, envelope) {
    return this.post(JSON.stringify({ ...envelope, id }));
  }

  // One batch of [name, payload] pairs, as one message.
  emit(events) {
    return this.post(JSON.stringify({ events }));
  }

  // PostWebMessageAsString: in order; dropped while no document is there.
  post(text) {
    this.outbox = this.outbox.then(async () => {
      if (!this.present) {
        this.dropped.push(text);
        return;
      }
      await this.page.evaluate((message) => window.__webviewPost(message), text).catch(() => this.dropped.push(text));
    });
    return this.outbox;
  }

  // Says that the document is going away (the test is about to navigate); it is back once the next one starts.
  leaving() {
    this.present = false;
  }

  async waitForHeld(key, count = 1) {
    const deadline = Date.now() + kWaitMs;
    while (this.held.filter((held) => held.key === key).length < count) {
      if (Date.now() > deadline) throw new Error(`no held call of ${key}`);
      await new Promise((resolve) => setTimeout(resolve, 10));
    }
  }
}

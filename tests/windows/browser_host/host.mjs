// The browser host in front of the stand-in runtime: the stand-in connects over loopback TCP (one JSON object
// per line each way) and hands over everything page-facing; the host plays it in Debian's Chromium through the
// DevTools protocol. What the stand-in says, and what the host does with it:
//   browser {arguments}       Chromium starts, with the shell's browser arguments and the host's own
//   page {id}                 a page target, prepared; answered {reply: id} or {reply: id, error}
//   addScript / removeScript  Page.addScriptToEvaluateOnNewDocument, in order, before navigation
//   filters {filters}         Fetch.enable with the shell's filters (only "*" is a wildcard there, so "?" and
//                             "\" are escaped) and every document, for NavigationStarting
//   navigate / reload         Page.navigate / Page.reload
//   fulfill / continue / fail the shell's answer to a paused request: its own response, the network, refused
//   post {string | json}      the page's window.__webviewPost called with the message as its argument
//   metrics {width, height, scale}  the viewport (a headless window's size is not the viewport)
//   focus / close             focus emulation / the target closed
// and what it tells the stand-in: request (Fetch.requestPaused), message (the binding behind
// chrome.webview.postMessage), navigated, crashed (the page's process); the browser's end closes the connection.

import { createHash, X509Certificate } from "node:crypto";
import { mkdtemp, readFile, rm, writeFile, mkdir } from "node:fs/promises";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { CdpPipe } from "./cdp_pipe.mjs";
import { kWebViewRuntimeSource } from "../../page/support/chrome_webview.mjs";

const kChromium = "/usr/bin/chromium";
const kBinding = "__webviewHostReceive";
const kPostFunction = "function (data) { window.__webviewPost(data); }";
// The runtime's contexts as the SDK numbers them, and the browser's names of the same kinds.
const kResourceTypes = { 1: "Document", 2: "Stylesheet", 3: "Image", 4: "Media", 5: "Font", 6: "Script", 7: "XHR", 8: "Fetch" };
const kAllContexts = 0;

// The base64 SHA-256 of a certificate's public key, as --ignore-certificate-errors-spki-list takes it.
export async function spkiHash(pemFile) {
  const certificate = new X509Certificate(await readFile(pemFile));
  const spki = certificate.publicKey.export({ type: "spki", format: "der" });
  return createHash("sha256").update(spki).digest("base64");
}

// A WebView2 filter as a Fetch pattern: its "*" stays a wildcard, Fetch's own "?" and escape become literal.
export function fetchPattern(filter) {
  const pattern = { urlPattern: filter.uri.replace(/[\\?]/g, (c) => `\\${c}`), requestStage: "Request" };
  if (filter.context !== kAllContexts && kResourceTypes[filter.context]) pattern.resourceType = kResourceTypes[filter.context];
  return pattern;
}

// Where nothing leaves the machine: only loopback resolves (the page's font host is refused at once), no proxy,
// no background traffic; the certificates of `trusted` keys are accepted (the feedback server's own).
async function safetyArguments(userDataDir, trustedCertificates) {
  const hashes = await Promise.all(trustedCertificates.map(spkiHash));
  const args = [
    "--headless",
    "--no-sandbox",
    "--disable-gpu",
    `--user-data-dir=${userDataDir}`,
    "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1, EXCLUDE localhost",
    "--no-proxy-server",
    "--disable-quic",
    "--no-first-run",
    "--no-default-browser-check",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--disable-default-apps",
    "--disable-extensions",
    // The feedback server is on loopback here and the page's origin is not, which Chromium refuses (seen with
    // 156) without a local network permission; on a user's machine the service is public.
    "--disable-features=LocalNetworkAccessChecks",
  ];
  if (hashes.length > 0) args.push(`--ignore-certificate-errors-spki-list=${hashes.join(",")}`);
  return args;
}

// The shell's browser arguments as a list (the runtime splits them on spaces; no test passes quoted ones).
function splitArguments(text) {
  return (text ?? "").split(/\s+/).filter((argument) => argument !== "");
}

export class BrowserHost {
  // trustedCertificates: PEM files whose keys the browser accepts; transcriptFile: kept on failure.
  constructor({ trustedCertificates = [] } = {}) {
    this.trustedCertificates = trustedCertificates;
    this.transcript = [];
    this.started = Date.now();
    this.queue = Promise.resolve();
    this.controls = new Map();
    this.nextControl = 1;
    this.scripts = new Map();
    this.filters = [];
    this.browser = null;
    this.session = null;
    this.targetId = null;
    this.context = null;
    this.socket = null;
    this.errors = [];
  }

  // Listens on 127.0.0.1; `address` is what KORVALIS_STANDIN_BROWSER takes.
  async listen() {
    this.server = createServer((socket) => this.accept(socket));
    await new Promise((resolve) => this.server.listen(0, "127.0.0.1", resolve));
    this.address = `127.0.0.1:${this.server.address().port}`;
    return this.address;
  }

  accept(socket) {
    if (this.socket) {
      socket.destroy();
      return;
    }
    this.socket = socket;
    socket.setNoDelay(true);
    let buffered = "";
    socket.on("data", (chunk) => {
      buffered += chunk.toString("utf8");
      let end;
      while ((end = buffered.indexOf("\n")) >= 0) {
        const line = buffered.slice(0, end);
        buffered = buffered.slice(end + 1);
        this.note("in", line);
        const message = JSON.parse(line);
        // In order: each handler sends its commands before the next starts, waiting only where it must.
        this.queue = this.queue.then(() => this.handle(message)).catch((error) => this.fail(error));
      }
    });
    socket.on("error", () => {});
    socket.on("close", () => this.note("in", "(the stand-in closed the link)"));
  }

  note(direction, text) {
    const shown = text.length > 2000 ? `${text.slice(0, 2000)}... (${text.length} characters)` : text;
    this.transcript.push(`${String(Date.now() - this.started).padStart(7)} ms ${direction === "in" ? "<-" : "->"} ${shown}`);
  }

  fail(error) {
    this.errors.push(error);
    this.note("in", `host error: ${error.stack ?? error}`);
  }

  tell(message) {
    const line = JSON.stringify(message);
    this.note("out", line);
    if (this.socket && !this.socket.destroyed) this.socket.write(`${line}\n`);
  }

  // A control request of the stand-in's (as its pipe takes them); resolves with its answer.
  control(request) {
    const id = this.nextControl++;
    return new Promise((resolve) => {
      this.controls.set(id, resolve);
      this.tell({ control: request, id });
    });
  }

  send(method, params = {}) {
    return this.browser.send(method, params, this.session).catch((error) => this.fail(error));
  }

  async handle(message) {
    switch (message.do) {
      case "browser":
        if (!this.browserReady) this.browserReady = this.startBrowser(message.arguments);
        return;
      case "page":
        return this.makePage(message.id);
      case "addScript":
        this.scripts.set(message.id, this.send("Page.addScriptToEvaluateOnNewDocument", { source: message.source }));
        return;
      case "removeScript": {
        const added = await this.scripts.get(message.id);
        if (added) this.send("Page.removeScriptToEvaluateOnNewDocument", { identifier: added.identifier });
        return;
      }
      case "filters":
        this.filters = message.filters.map(fetchPattern);
        return this.enableFetch();
      case "navigate":
        this.send("Page.navigate", { url: message.url }).then((result) => {
          if (result?.errorText) this.tell({ on: "navigated", url: message.url, ok: false });
        });
        return;
      case "reload":
        this.send("Page.reload", {});
        return;
      case "fulfill":
        this.send("Fetch.fulfillRequest", {
          requestId: message.id,
          responseCode: message.status,
          ...(message.reason ? { responsePhrase: message.reason } : {}),
          responseHeaders: message.headers.map(([name, value]) => ({ name, value })),
          body: Buffer.from(message.body_hex, "hex").toString("base64"),
        });
        return;
      case "continue":
        this.send("Fetch.continueRequest", { requestId: message.id });
        return;
      case "fail":
        this.send("Fetch.failRequest", { requestId: message.id, errorReason: "Aborted" });
        return;
      case "post":
        this.post("string" in message ? message.string : JSON.parse(message.json));
        return;
      case "metrics":
        this.send("Emulation.setDeviceMetricsOverride", {
          width: message.width,
          height: message.height,
          deviceScaleFactor: message.scale,
          mobile: false,
        });
        return;
      case "focus":
        this.send("Emulation.setFocusEmulationEnabled", { enabled: true });
        return;
      case "close":
        if (this.targetId) this.browser.send("Target.closeTarget", { targetId: this.targetId }).catch(() => {});
        return;
      case "controlAnswer":
        this.controls.get(message.id)?.(message.answer);
        this.controls.delete(message.id);
        return;
      default:
        throw new Error(`unknown message from the stand-in: ${JSON.stringify(message).slice(0, 200)}`);
    }
  }

  async startBrowser(shellArguments) {
    this.userDataDir = await mkdtemp(join(tmpdir(), "korvalis-browser-"));
    // The host's own arguments last: the browser takes the last of a repeated switch.
    const args = [...splitArguments(shellArguments), ...(await safetyArguments(this.userDataDir, this.trustedCertificates)), "about:blank"];
    this.note("out", `chromium ${args.join(" ")}`);
    this.browser = new CdpPipe(kChromium, args);
    this.browser.on("event", (method, params, sessionId) => this.onEvent(method, params, sessionId));
    // Without its browser the web view is gone: the stand-in hears it as the link's end.
    this.browser.on("exit", (code, signal) => {
      this.note("in", `chromium ended (${code ?? signal})\n${this.browser.stderr}`);
      this.socket?.end();
    });
    await this.browser.send("Browser.getVersion");
  }

  async makePage(id) {
    try {
      if (!this.browserReady) throw new Error("no browser asked for");
      await this.browserReady;
      const { targetId } = await this.browser.send("Target.createTarget", { url: "about:blank" });
      this.targetId = targetId;
      const { sessionId } = await this.browser.send("Target.attachToTarget", { targetId, flatten: true });
      this.session = sessionId;
      // The page's first blank tab is nobody's.
      for (const target of (await this.browser.send("Target.getTargets")).targetInfos) {
        if (target.type === "page" && target.targetId !== targetId) await this.browser.send("Target.closeTarget", { targetId: target.targetId });
      }
      await Promise.all([
        this.send("Page.enable"),
        this.send("Runtime.enable"),
        this.send("Inspector.enable"),
        this.send("Runtime.addBinding", { name: kBinding }),
        this.send("Page.addScriptToEvaluateOnNewDocument", { source: kWebViewRuntimeSource }),
        this.enableFetch(),
      ]);
      this.tell({ reply: id });
    } catch (error) {
      this.fail(error);
      this.tell({ reply: id, error: String(error) });
    }
  }

  // Documents always, for NavigationStarting; the shell's filters for its resource handler.
  enableFetch() {
    const patterns = [{ urlPattern: "*", resourceType: "Document", requestStage: "Request" }, ...this.filters];
    return this.send("Fetch.enable", { patterns });
  }

  // PostWebMessageAsString: the page's fixed function, the message its argument; dropped while no document is
  // there, as the runtime drops it.
  post(data) {
    if (this.context === null) return;
    this.send("Runtime.callFunctionOn", {
      functionDeclaration: kPostFunction,
      executionContextId: this.context,
      arguments: [{ value: data }],
    });
  }

  onEvent(method, params, sessionId) {
    if (sessionId !== this.session) return;
    switch (method) {
      case "Fetch.requestPaused":
        this.tell({
          on: "request",
          id: params.requestId,
          url: params.request.url + (params.request.urlFragment ?? ""),
          method: params.request.method,
          headers: params.request.headers,
          resourceType: params.resourceType.toLowerCase(),
          navigation: params.resourceType === "Document" && params.frameId === this.targetId,
        });
        return;
      case "Runtime.bindingCalled": {
        if (params.name !== kBinding) return;
        const { json, string } = JSON.parse(params.payload);
        this.tell({ on: "message", json, string });
        return;
      }
      case "Runtime.executionContextCreated": {
        const { id, auxData } = params.context;
        if (auxData?.isDefault && auxData.frameId === this.targetId) this.context = id;
        return;
      }
      case "Runtime.executionContextDestroyed":
        if (params.executionContextId === this.context) this.context = null;
        return;
      case "Runtime.executionContextsCleared":
        this.context = null;
        return;
      case "Page.frameNavigated":
        if (!params.frame.parentId) this.tell({ on: "navigated", url: params.frame.url + (params.frame.urlFragment ?? ""), ok: true });
        return;
      case "Inspector.targetCrashed":
        this.tell({ on: "crashed", exitCode: 1 });
        return;
      default:
    }
  }

  // The whole link, readable: kept under `file` (for a failed run).
  async saveTranscript(file) {
    await mkdir(dirname(file), { recursive: true });
    await writeFile(file, `${this.transcript.join("\n")}\n`);
  }

  async close() {
    await this.browser?.close();
    this.socket?.destroy();
    await new Promise((resolve) => this.server?.close(resolve) ?? resolve());
    if (this.userDataDir) await rm(this.userDataDir, { recursive: true, force: true }).catch(() => {});
  }
}

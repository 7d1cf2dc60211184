// One run of the Windows installer under Wine on the stand-in runtime, linked to a real Chromium through the
// browser host. The test finds the page as it would find a real WebView2's: by connectOverCDP at the remote
// debugging address given in the shell's browser arguments, never through the link.
//
// The test command passes the build's files and the loopback servers in the environment:
//   KORVALIS_FLOW_INSTALLER, KORVALIS_FLOW_RUNTIME   Unix paths of the build
//   KORVALIS_FLOW_RECORDER, KORVALIS_FLOW_LAUNCHER   the recording stand-in as a console program (for
//     PowerShell and taskkill) and as a windowed one (the bundle's launcher)
//   KORVALIS_TEST_FLOW_SERVER, KORVALIS_TEST_FLOW_SERVER_FILES, KORVALIS_TEST_FLOW_SERVER_LOG   the server whose
//     bundle's launcher is the recorder: its address, its certificate folder, its request log
//   KORVALIS_TEST_MISSING_SERVER   a server whose bundle answers 404

import { spawn } from "node:child_process";
import { copyFile, mkdir, readFile, rename, rm, writeFile } from "node:fs/promises";
import { existsSync } from "node:fs";
import { createServer } from "node:net";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { BrowserHost } from "../../browser_host/host.mjs";

export const kOrigin = "https://korvalis.invalid";
const kRepo = fileURLToPath(new URL("../../../../", import.meta.url));
export const kScreenshotDir = join(kRepo, "artifacts/screenshots/windows/");
const kTranscriptDir = join(kRepo, "artifacts/windows-flows/");
// Bounds every wait only so that a broken run fails instead of hanging.
export const kWaitMs = 60000;

export function setting(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set: run the flows through scripts/windows/test.sh`);
  return value;
}

// A Unix path as Wine shows it (drive Z: is the Unix root), and a C: path of the prefix on the Unix side.
export const windowsPath = (unixPath) => `Z:${unixPath.replaceAll("/", "\\")}`;
export const prefixPath = (path) => join(setting("WINEPREFIX"), "drive_c", ...path.replace(/^C:\\/i, "").split("\\"));

async function freePort() {
  const server = createServer();
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Polls `probe` until it returns something other than undefined/false.
export async function waitFor(what, probe, timeout = kWaitMs) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const value = await probe();
    if (value !== undefined && value !== false && value !== null) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

// The recorder in place of powershell.exe and taskkill.exe in the prefix's system folder, the originals put back
// by restore().
export async function recordSystemPrograms() {
  const system = join(setting("WINEPREFIX"), "drive_c/windows/system32");
  const programs = [join(system, "WindowsPowerShell/v1.0/powershell.exe"), join(system, "taskkill.exe")];
  for (const program of programs) {
    await mkdir(dirname(program), { recursive: true });
    if (existsSync(program) && !existsSync(`${program}.flow-saved`)) await rename(program, `${program}.flow-saved`);
    await copyFile(setting("KORVALIS_FLOW_RECORDER"), program);
  }
  return async () => {
    for (const program of programs) {
      await rm(program, { force: true });
      if (existsSync(`${program}.flow-saved`)) await rename(`${program}.flow-saved`, program);
    }
  };
}

// The display's scale of the prefix (LogPixels), as the next program started sees it.
export function setDisplayScale(dpi) {
  return new Promise((resolve, reject) => {
    const args = ["reg", "add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels", "/t", "REG_DWORD", "/d", String(dpi), "/f"];
    const child = spawn("wine", args, { env: { ...process.env, WINEDEBUG: "-all" }, stdio: "ignore" });
    child.on("exit", (code) => (code === 0 ? resolve() : reject(new Error(`wine reg add ended with ${code}`))));
  });
}

// What the recorder wrote: one object per start ({argv, program, cwd, ...}).
export async function readRecords(file) {
  if (!existsSync(file)) return [];
  return (await readFile(file, "utf8"))
    .split("\n")
    .filter((line) => line !== "")
    .map((line) => JSON.parse(line));
}

export class Flow {
  // Starts the installer (`program`, a Unix path) with `args` and `env` on top of the flows' own environment.
  static async start(name, { program = setting("KORVALIS_FLOW_INSTALLER"), args = [], env = {} } = {}) {
    const flow = new Flow(name);
    const serverFiles = process.env.KORVALIS_TEST_FLOW_SERVER_FILES;
    flow.host = new BrowserHost({ trustedCertificates: serverFiles ? [join(serverFiles, "server.pem")] : [] });
    await flow.host.listen();
    flow.debuggingPort = await freePort();
    flow.child = spawn("wine", [program, ...args], {
      env: {
        ...process.env,
        WINEDEBUG: "-all",
        // Wine runs its built-in taskkill before any file of that name: the recorder only when asked.
        WINEDLLOVERRIDES: [process.env.WINEDLLOVERRIDES, "taskkill.exe=n"].filter(Boolean).join(";"),
        WEBVIEW2_BROWSER_EXECUTABLE_FOLDER: windowsPath(setting("KORVALIS_FLOW_RUNTIME")),
        KORVALIS_STANDIN_BROWSER: flow.host.address,
        KORVALIS_WEBVIEW2_BROWSER_ARGUMENTS: `--remote-debugging-port=${flow.debuggingPort}`,
        ...env,
      },
      stdio: ["ignore", "ignore", "pipe"],
    });
    flow.exit = new Promise((resolve) => flow.child.on("exit", (code) => resolve(code)));
    flow.child.stderr.on("data", (chunk) => {
      flow.stderr += chunk.toString();
    });
    return flow;
  }

  constructor(name) {
    this.name = name;
    this.stderr = "";
    this.browser = null;
    this.page = null;
    this.pageErrors = [];
  }

  // The installer's page, found by the remote debugging address alone.
  async open() {
    const address = `http://127.0.0.1:${this.debuggingPort}`;
    this.browser = await waitFor("the browser's debugging address", () =>
      chromium.connectOverCDP(address).catch(() => undefined),
    );
    this.page = await waitFor("the installer's page", () =>
      this.browser
        .contexts()
        .flatMap((context) => context.pages())
        .find((page) => page.url().startsWith(`${kOrigin}/`)),
    );
    this.page.setDefaultTimeout(kWaitMs);
    this.page.on("pageerror", (error) => this.pageErrors.push(error));
    return this.page;
  }

  // The wizard on `step`, the splash gone from over it.
  async waitForStep(step) {
    await this.page.locator(`.content[data-step="${step}"]`).waitFor();
    await this.page.locator("#app-splash").waitFor({ state: "detached" });
  }

  // Parks the pointer on the version label first, so that no button shows its hover look.
  async screenshot(name) {
    await mkdir(kScreenshotDir, { recursive: true });
    await this.page.mouse.move(1, 439);
    await this.page.screenshot({ path: `${kScreenshotDir}${name}.png`, animations: "disabled" });
  }

  // The user at the system's folder picker, played by the stand-in (the picker is no part of the page).
  folderDialog(folder) {
    return this.host.control({ op: "folderDialog", folder });
  }

  // The process's exit code.
  async exitCode(timeout = kWaitMs) {
    let timer;
    const late = new Promise((_, reject) => {
      timer = setTimeout(() => reject(new Error("the installer did not end")), timeout);
    });
    try {
      return await Promise.race([this.exit, late]);
    } finally {
      clearTimeout(timer);
    }
  }

  // Ends the run; a failed one leaves the link's transcript and the installer's standard error under artifacts/
  // (every run does with KORVALIS_FLOWS_TRANSCRIPTS=1).
  async end(failed) {
    if (failed || process.env.KORVALIS_FLOWS_TRANSCRIPTS === "1") {
      await mkdir(kTranscriptDir, { recursive: true });
      await this.host.saveTranscript(`${kTranscriptDir}${this.name}.link.txt`);
      await writeFile(`${kTranscriptDir}${this.name}.stderr.txt`, this.stderr);
    }
    await this.browser?.close().catch(() => {});
    if (this.child.exitCode === null) this.child.kill("SIGKILL");
    await this.host.close();
  }
}

// Runs body(flow) and always ends the flow, keeping its transcript when body fails.
export async function runFlow(name, options, body) {
  const flow = await Flow.start(name, options);
  let failed = true;
  try {
    await body(flow);
    // An uncaught error of the page fails the flow even where the screens looked right.
    if (flow.pageErrors.length > 0) throw flow.pageErrors[0];
    failed = false;
  } finally {
    await flow.end(failed);
  }
}

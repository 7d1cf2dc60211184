// Shared set-up of the page tests: one Chromium and one server per file, one fresh page per test.

import { mkdir } from "node:fs/promises";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { installFakeBridge } from "./fake_bridge.mjs";
import { startServer } from "./server.mjs";

export const kViewport = { width: 854, height: 440 };
export const kFeedbackPath = "/api/launcher/auth/feedback";
export const kDefaultInstallDir = "C:\\Games\\KORVALIS";
export const kScreenshotDir = fileURLToPath(new URL("../../../artifacts/screenshots/page/", import.meta.url));

// Bounds every wait, only so that a broken page fails instead of hanging.
const kWaitMs = 10000;

const kDefaultAnswers = {
  is_uninstaller: { value: false },
  is_silent_update: { value: false },
  get_install_dir_from_args: { value: null },
  get_current_dir: { value: "C:\\Running\\From\\Here" },
  openFolderDialog: { pending: true },
};

export async function startSuite() {
  const server = await startServer();
  let browser;
  try {
    browser = await chromium.launch({
      executablePath: "/usr/bin/chromium",
      args: [
        "--no-sandbox",
        "--disable-gpu",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        "--no-first-run",
        "--disable-quic",
      ],
    });
  } catch (error) {
    await server.close();
    throw error;
  }
  await mkdir(kScreenshotDir, { recursive: true });
  return {
    server,
    browser,
    // Opens the page with the fake bridge. splash: "skip" jumps the page's clock past the splash so that the
    // wizard can be clicked at once; "real" leaves time alone; "manual" installs a paused clock for the test.
    // fonts: "refused" (a host that refuses at once) or "silent" (one that never answers, so the
    // document's load event never comes and only the commit of the navigation is awaited).
    // media: what the page is told of the system's settings (page.emulateMedia), from the first paint on.
    async open({ answers = {}, platform = {}, splash = "skip", fonts = "refused", media = null } = {}) {
      const context = await browser.newContext({ viewport: kViewport });
      context.setDefaultTimeout(kWaitMs);
      const page = await context.newPage();
      const installer = new Installer(page, context);
      try {
        if (media) await page.emulateMedia(media);
        if (splash !== "real") await page.clock.install();
        if (splash === "manual") await page.clock.pauseAt(new Date("2030-01-01T00:00:00Z"));
        await page.addInitScript(installFakeBridge, {
          answers: { ...kDefaultAnswers, ...answers },
          platform: {
            defaultInstallDir: kDefaultInstallDir,
            feedbackUrl: server.url + kFeedbackPath,
            ...platform,
          },
        });
        if (fonts === "silent") await page.goto(`${server.url}/index.html?fonts=silent`, { waitUntil: "commit" });
        else await page.goto(`${server.url}/index.html`);
        if (splash === "skip") {
          await page.clock.runFor(2000);
          await page.locator("#app-splash").waitFor({ state: "detached" });
        }
      } catch (error) {
        await context.close();
        throw error;
      }
      return installer;
    },
    async close() {
      await browser.close().finally(() => server.close());
    },
  };
}

export class Installer {
  constructor(page, context) {
    this.page = page;
    this.context = context;
    this.pageErrors = [];
    page.on("pageerror", (error) => this.pageErrors.push(error));
  }

  // Every bridge call in order: { call: "invoke", command, args } | { call: "listen" | "unlisten", event } | ...
  log() {
    return this.page.evaluate(() => window.__fake.log);
  }

  // The log reduced to short strings, e.g. "invoke start_installation", "listen install_progress".
  async calls() {
    return (await this.log()).map((entry) => `${entry.call} ${entry.command ?? entry.event ?? ""}`.trim());
  }

  waitForStep(step) {
    return this.page.locator(`.content[data-step="${step}"]`).waitFor();
  }

  // Waits until the page has made the call `key` and the fake is holding it open.
  waitForPending(key) {
    return this.page.waitForFunction((k) => window.__fake.waitingCount(k) > 0, key, { timeout: kWaitMs });
  }

  resolve(key, value) {
    return this.page.evaluate(([k, v]) => window.__fake.resolve(k, v), [key, value]);
  }

  reject(key, error) {
    return this.page.evaluate(([k, e]) => window.__fake.reject(k, e), [key, error]);
  }

  emit(event, payload) {
    return this.page.evaluate(([e, p]) => window.__fake.emit(e, p), [event, payload]);
  }

  listenerCount() {
    return this.page.evaluate(() => window.__fake.listenerCount());
  }

  text(selector) {
    return this.page.locator(selector).innerText();
  }

  // Footer button labels from left to right.
  footerButtons() {
    return this.page.locator(".footer button").allInnerTexts();
  }

  // Parks the pointer on the version label first, so that no button shows its hover look.
  async screenshot(name) {
    await this.page.mouse.move(1, kViewport.height - 1);
    return this.page.screenshot({ path: `${kScreenshotDir}${name}.png`, animations: "disabled" });
  }

  close() {
    return this.context.close();
  }
}

// Runs body(installer) on a freshly opened page and always closes it; uncaught page errors fail the test.
export async function withInstaller(suite, options, body) {
  const installer = await suite.open(options);
  try {
    await body(installer);
    if (installer.pageErrors.length > 0) throw installer.pageErrors[0];
  } finally {
    await installer.close();
  }
}

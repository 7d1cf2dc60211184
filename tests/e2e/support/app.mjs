// Starts the real installer executable as a user would, with the dev-only window id and probe,
// and drives it through real clicks at element positions.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { Probe } from './probe.mjs';
import { clickAt, screenshot, typeText } from './desktop.mjs';

export class RunningApp {
  constructor(child, windowId, probe, screenshotDir) {
    this.child = child;
    this.windowId = windowId;
    this.probe = probe;
    this.screenshotDir = screenshotDir;
    this.exit = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  }

  // `executable`: the file to run (a copy named like the user's download or uninstall.exe).
  static async start({ executable, args = [], env, workFolder, screenshotDir, timeoutMs = 30000 }) {
    const socket = path.join(workFolder, `probe-${Date.now()}.sock`);
    const child = spawn(executable, args, {
      cwd: workFolder,
      env: { ...env, KORVALIS_PRINT_WINDOW_ID: '1', KORVALIS_PROBE_SOCKET: socket },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    child.stderr.on('data', (chunk) => process.stderr.write(chunk));
    const windowId = await new Promise((resolve, reject) => {
      let output = '';
      const timer = setTimeout(() => reject(new Error('the window never appeared')), timeoutMs);
      child.stdout.on('data', (chunk) => {
        output += chunk;
        const match = /window-id: (\d+)/.exec(output);
        if (match) {
          clearTimeout(timer);
          resolve(Number(match[1]));
        }
      });
      child.once('exit', (code) => reject(new Error(`exited with ${code} before its window appeared`)));
    });
    const probe = await Probe.connect(socket, timeoutMs);
    fs.mkdirSync(screenshotDir, { recursive: true });
    return new RunningApp(child, windowId, probe, screenshotDir);
  }

  // The wizard's current screen, read from the page.
  step() {
    return this.probe.evaluate(`document.querySelector('[data-step]')?.dataset.step ?? null`);
  }

  // Waits until the document has loaded and painted its splash.
  async waitForSplash() {
    await this.probe.waitFor(`document.readyState === 'complete' && !!document.getElementById('app-splash')`, {
      what: 'the splash',
    });
    // The first frame reaches the screen a little after the document is complete.
    await new Promise((resolve) => setTimeout(resolve, 1000));
  }

  // Waits for a screen with the splash gone, so that clicks and screenshots reach the wizard.
  async waitForStep(step, timeoutMs = 30000) {
    const expected = JSON.stringify(step);
    await this.probe.waitFor(
      `document.querySelector('[data-step]')?.dataset.step === ${expected} && !document.getElementById('app-splash')`,
      { timeoutMs, what: `step ${step}` },
    );
    // Let the screen's fade-in finish.
    await new Promise((resolve) => setTimeout(resolve, 600));
  }

  text(selector) {
    return this.probe.evaluate(`document.querySelector(${JSON.stringify(selector)})?.textContent ?? null`);
  }

  async click(selector) {
    const centre = await this.probe.waitFor(
      `(() => { const e = document.querySelector(${JSON.stringify(selector)}); ` +
        `if (!e || e.disabled) return null; const r = e.getBoundingClientRect(); ` +
        `return r.width > 0 ? { x: Math.round(r.x + r.width / 2), y: Math.round(r.y + r.height / 2) } : null; })()`,
      { what: `clickable ${selector}` },
    );
    await clickAt(this.windowId, centre);
  }

  async type(selector, text) {
    await this.click(selector);
    await typeText(this.windowId, text);
  }

  async screenshot(name) {
    await screenshot(this.windowId, path.join(this.screenshotDir, `${name}.png`));
  }

  async waitForExit(timeoutMs = 20000) {
    return Promise.race([
      this.exit,
      new Promise((_, reject) => setTimeout(() => reject(new Error('the process did not end')), timeoutMs)),
    ]);
  }

  async stop() {
    this.probe.close();
    if (this.child.exitCode === null && this.child.signalCode === null) {
      this.child.kill('SIGKILL');
      await this.exit;
    }
  }
}

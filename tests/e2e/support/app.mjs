// Starts the real installer executable as a user would, with the dev-only window id and probe,
// and drives it through real clicks at element positions.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { Probe } from './probe.mjs';
import { clickAt, screenshot, typeText } from './desktop.mjs';
import { checkPicture, pixelAt } from './pictures.mjs';

// What the page reports painted: "splash", then the step on show (set two frames after the change).
const painted = (what) => `document.documentElement.dataset.painted === ${JSON.stringify(what)}`;
// Whether `what` is still on show (its values may change meanwhile, e.g. the progress).
const onShow = (what) =>
  what === 'splash'
    ? `!!document.querySelector('#app-splash:not(.hidden)')`
    : `document.querySelector('[data-step]')?.dataset.step === ${JSON.stringify(what)} && !document.getElementById('app-splash')`;
// Where the footer's buttons would be, near its right end: dark on a screen without them.
const kFooterButtonArea = { x: 854 - 40, y: 440 - 40 };

// The main button's edge (given) is white or, under the pointer, grey 200; without one the place is dark.
async function checkFooter(file, mainButtonEdge) {
  const [r, g, b] = await pixelAt(file, mainButtonEdge ?? kFooterButtonArea);
  const light = Math.min(r, g, b) >= 200;
  const dark = Math.max(r, g, b) <= 80;
  if (mainButtonEdge && !light) throw new Error(`${file}: no main button at ${JSON.stringify(mainButtonEdge)}`);
  if (!mainButtonEdge && !dark) throw new Error(`${file}: a footer button shows where none belongs`);
}

export class RunningApp {
  constructor(child, windowId, probe, screenshotDir, errors) {
    this.child = child;
    this.errors = errors;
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
    const errors = [];
    child.stderr.on('data', (chunk) => {
      errors.push(chunk);
      process.stderr.write(chunk);
    });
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
    return new RunningApp(child, windowId, probe, screenshotDir, errors);
  }

  // The wizard's current screen, read from the page.
  step() {
    return this.probe.evaluate(`document.querySelector('[data-step]')?.dataset.step ?? null`);
  }

  // Waits until the page reports the screen of `step` painted, its fade-in over and the splash gone,
  // so that clicks and pictures reach it.
  async waitForStep(step, timeoutMs = 30000) {
    await this.probe.waitFor(painted(step), { timeoutMs, what: `step ${step}` });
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

  // Takes the picture of `what` ("splash" or a step) once the page reports it painted and checks that it
  // shows it: not blank, the splash's or the wizard's own marks, the screen's content, and the white
  // main button exactly on the screens that have one. A picture that fails is taken again, a few
  // times, in case the window had not caught up. Returns its path. A screen that may pass quickly
  // names the steps after it as `fleetingUntil`: once one of them is painted there is no picture (null).
  async picture(name, what, { fleetingUntil = [] } = {}) {
    const file = path.join(this.screenshotDir, `${name}.png`);
    const gone = fleetingUntil.length > 0 ? fleetingUntil.map(painted).join(' || ') : 'false';
    for (let attempt = 1; ; attempt += 1) {
      const shown = await this.probe
        .waitFor(`${painted(what)} ? 'shown' : ${gone} ? 'gone' : null`, { timeoutMs: 60000, what: `${what} painted` })
        .catch(async (error) => {
          const now = await this.probe.evaluate(`[document.querySelector('[data-step]')?.dataset.step, document.documentElement.dataset.painted].join(' painted ')`);
          throw new Error(`${error.message} (step ${now})`);
        });
      if (shown === 'gone') return null;
      const button = await this.probe.evaluate(
        `(() => { const r = document.querySelector('.footer .main-button')?.getBoundingClientRect(); ` +
          `return r ? { x: Math.round(r.left) + 6, y: Math.round(r.top + r.height / 2) } : null; })()`,
      );
      await screenshot(this.windowId, file);
      try {
        if (!(await this.probe.evaluate(onShow(what)))) throw new Error(`${what} went during the picture`);
        await checkPicture(file, what === 'splash' ? 'splash' : 'wizard');
        if (what !== 'splash') await checkFooter(file, button);
        return file;
      } catch (error) {
        if (attempt === 3) throw error;
        await new Promise((resolve) => setTimeout(resolve, 300));
      }
    }
  }

  // Everything the process wrote to its standard error so far (sanitizer reports included).
  errorOutput() {
    return Buffer.concat(this.errors).toString('utf8');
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

// Start-up: from exec to the splash painted and to the welcome screen, for the installer and for
// a bare WebKitGTK window showing the same document. Both are read through a probe socket.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { median, now, sleep } from './measure.mjs';

// Installed once in the page's own document (the probe may first meet an empty one): records
// when the welcome screen enters the document and when the splash leaves it, each with the
// first moment after the following frame was painted. Times are page milliseconds.
const kRecorder = `(() => {
  if (location.href !== 'app://main/index.html') return 'not-yet';
  if (window.__bench) return 'installed';
  const b = (window.__bench = {});
  const isWelcome = () => document.querySelector('[data-step]')?.dataset.step === 'welcome';
  if (isWelcome()) return 'missed';
  const afterPaint = (key) => requestAnimationFrame(() => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => { b[key] = performance.now(); };
    channel.port2.postMessage(0);
  });
  const check = () => {
    if (b.welcome === undefined && isWelcome()) { b.welcome = performance.now(); afterPaint('welcomePainted'); }
    if (b.welcome !== undefined && b.uncovered === undefined && !document.getElementById('app-splash')) {
      b.uncovered = performance.now(); afterPaint('uncoveredPainted');
    }
  };
  new MutationObserver(check).observe(document, { subtree: true, childList: true, attributes: true });
  return 'installed';
})()`;

const kResults = `(() => {
  const b = window.__bench;
  if (!b || b.uncoveredPainted === undefined || b.welcomePainted === undefined) return null;
  const paint = performance.getEntriesByType('paint').find((e) => e.name === 'first-contentful-paint');
  return { origin: performance.timeOrigin, splash: paint ? paint.startTime : null, ...b };
})()`;

class ProbeClient {
  #socket;
  #buffer = '';
  #waiting = [];

  static async connect(file, deadline) {
    for (;;) {
      try {
        const socket = await new Promise((resolve, reject) => {
          const candidate = net.createConnection(file);
          candidate.once('connect', () => resolve(candidate));
          candidate.once('error', reject);
        });
        return new ProbeClient(socket);
      } catch (error) {
        if (now() > deadline) throw new Error(`probe ${file}: ${error.message}`);
        await sleep(5);
      }
    }
  }

  constructor(socket) {
    this.#socket = socket;
    socket.setEncoding('utf8');
    socket.on('data', (chunk) => {
      this.#buffer += chunk;
      let end;
      while ((end = this.#buffer.indexOf('\n')) >= 0) {
        const line = this.#buffer.slice(0, end);
        this.#buffer = this.#buffer.slice(end + 1);
        this.#waiting.shift()?.resolve(JSON.parse(line));
      }
    });
    socket.on('close', () => {
      for (const entry of this.#waiting.splice(0)) entry.reject(new Error('probe closed'));
    });
  }

  evaluate(expression) {
    return new Promise((resolve, reject) => {
      this.#waiting.push({ resolve, reject });
      this.#socket.write(`${expression.replaceAll('\n', ' ')}\n`);
    });
  }

  close() {
    this.#socket.destroy();
  }
}

// One start of `command`; resolves with the moments in ms after exec, or null when the
// recorder came too late to see the welcome screen arrive.
async function oneStart(command, args, env, socketFile) {
  fs.rmSync(socketFile, { force: true });
  const exec = now();
  const child = spawn(command, args, { env, stdio: ['ignore', 'ignore', 'ignore'] });
  const exited = new Promise((resolve) => child.once('exit', resolve));
  const deadline = exec + 60000;
  let probe;
  try {
    probe = await ProbeClient.connect(socketFile, deadline);
    for (;;) {
      const state = await probe.evaluate(kRecorder);
      if (state === 'missed') return null;
      if (state === 'installed') break;
      if (now() > deadline) throw new Error('the page never loaded');
      await sleep(5);
    }
    for (;;) {
      const found = await probe.evaluate(kResults);
      if (found) {
        const at = (pageMs) => found.origin + pageMs - exec;
        return {
          navigation: found.origin - exec,
          splash: found.splash === null ? NaN : at(found.splash),
          welcome: at(found.welcomePainted),
          uncovered: at(found.uncoveredPainted),
        };
      }
      if (now() > deadline) throw new Error('the welcome screen never showed');
      await sleep(100);
    }
  } finally {
    probe?.close();
    child.kill('SIGKILL');
    await exited;
  }
}

export async function benchStartup({ buildDir, work, runs, log }) {
  fs.mkdirSync(work, { recursive: true });
  const socketFile = path.join(work, 'probe.sock');
  const windows = {
    ours: {
      command: path.join(buildDir, 'korvalis_installer'),
      args: [],
      env: { ...process.env, KORVALIS_PROBE_SOCKET: socketFile },
    },
    bare: {
      command: path.join(buildDir, 'bench', 'korvalis-bench-bare-webkit'),
      args: ['startup', socketFile],
      env: process.env,
    },
  };
  const samples = { ours: [], bare: [] };
  let missed = 0;
  for (let i = 0; samples.ours.length < runs || samples.bare.length < runs; i += 1) {
    if (i >= runs * 3) throw new Error('the probe kept missing the welcome screen');
    // Alternating, so that a busy moment on the machine hits both alike.
    for (const [name, window] of Object.entries(windows)) {
      if (samples[name].length >= runs) continue;
      const result = await oneStart(window.command, window.args, window.env, socketFile);
      if (result === null) {
        missed += 1;
        continue;
      }
      samples[name].push(result);
      log(`  start-up ${name} ${samples[name].length}/${runs}: splash ${result.splash.toFixed(0)} ms, welcome ${result.welcome.toFixed(0)} ms`);
    }
    // Leave the machine a moment between starts.
    await sleep(300);
  }
  const summary = (rows) =>
    Object.fromEntries(['navigation', 'splash', 'welcome', 'uncovered'].map((k) => [k, median(rows.map((r) => r[k]))]));
  return { runs, missed, ours: summary(samples.ours), bare: summary(samples.bare) };
}

// The installation pipeline against curl + bsdtar, on the same loopback HTTPS server and bundle;
// also the same installation with the bundle's size, SHA-256 and signature checked, and the peak
// memory of each.
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { freshFolder, median, timed } from './measure.mjs';

// The product's two fixed 500 ms pauses (first and last status), which the baseline has not.
export const kPausesMs = 1000;

const kUnpacking = 'Распаковка лаунчера...';
const kConfiguring = 'Настройка компонентов...';

async function startServer(buildDir, work, bundle, extra = []) {
  const child = spawn(
    path.join(buildDir, 'korvalis-dev-server'),
    ['--port', '0', '--cert-dir', path.join(work, 'certs'), '--bundle', bundle, '--feedback-log', path.join(work, 'feedback.log'), ...extra],
    { stdio: ['ignore', 'pipe', 'ignore'] },
  );
  const exited = new Promise((resolve) => child.once('exit', resolve));
  const ready = await new Promise((resolve, reject) => {
    let output = '';
    const timer = setTimeout(() => reject(new Error('the development server did not start')), 60000);
    child.stdout.on('data', (chunk) => {
      output += chunk;
      const match = /ready (\S+) ca=(\S+)/.exec(output);
      if (match) {
        clearTimeout(timer);
        resolve({ url: match[1], ca: path.resolve(match[2]) });
      }
    });
    child.once('exit', (code) => reject(new Error(`the development server exited with ${code}`)));
  });
  return {
    ...ready,
    async stop() {
      if (child.exitCode === null) child.kill('SIGTERM');
      await exited;
    },
  };
}

// Splits one korvalis-invoke run by the moments its status events arrived.
function stagesOf(run) {
  const statuses = [];
  let result = null;
  for (const { at, text } of run.lines) {
    const line = JSON.parse(text);
    if (line.event === 'install_status') statuses.push({ at, text: line.payload });
    else if ('ok' in line || 'error' in line) result = line;
  }
  if (!result || 'error' in result) throw new Error(`the installation failed: ${JSON.stringify(result)}`);
  const when = (predicate, what) => {
    const found = statuses.find(predicate);
    if (!found) throw new Error(`no status ${what}`);
    return found.at;
  };
  // The stage-3 status is emitted just before the bundle is requested.
  const requested = when((s) => s.text.startsWith('Загрузка'), 'before the download');
  const unpacking = when((s) => s.text === kUnpacking, kUnpacking);
  const configuring = when((s) => s.text === kConfiguring, kConfiguring);
  const wallWithoutPauses = run.wall - kPausesMs;
  return {
    download: unpacking - requested,
    unpack: configuring - unpacking,
    rest: wallWithoutPauses - (configuring - requested),
    wallWithoutPauses,
    wall: run.wall,
    cpu: run.cpu,
    peakKiB: run.peakKiB,
    progressEvents: run.lines.filter((l) => l.text.includes('"install_progress"')).length,
  };
}

// A key made here and the bundle's signature for the development server's version, 1.0.0.
function signBundle(work, bundle) {
  const keys = path.join(work, 'keys');
  fs.mkdirSync(keys, { recursive: true });
  const publicKey = path.join(keys, 'maker.pub');
  const secretKey = path.join(keys, 'maker.key');
  const signature = path.join(keys, 'bundle.minisig');
  execFileSync('minisign', ['-G', '-W', '-f', '-p', publicKey, '-s', secretKey], { stdio: 'ignore' });
  execFileSync('minisign', ['-S', '-s', secretKey, '-t', 'version:1.0.0', '-x', signature, '-m', bundle], { stdio: 'ignore' });
  return { key: fs.readFileSync(publicKey, 'utf8').split('\n')[1], signature };
}

export async function benchPipeline({ buildDir, work, bundle, runs, log }) {
  fs.mkdirSync(work, { recursive: true });
  // Stage 0 starts the registration script; here it does nothing.
  const bin = path.join(work, 'bin');
  fs.mkdirSync(bin, { recursive: true });
  fs.writeFileSync(path.join(bin, 'powershell'), '#!/bin/sh\nexit 0\n', { mode: 0o755 });
  const target = path.join(work, 'target');
  const download = path.join(work, 'bundle.zip');
  const timeFile = path.join(work, 'time.txt');
  const server = await startServer(buildDir, work, bundle);
  const signed = signBundle(work, bundle);
  const checkedServer = await startServer(buildDir, path.join(work, 'checked'), bundle, ['--announce-checks', '--signature', signed.signature]);
  const ours = [];
  const checked = [];
  const baseline = [];
  try {
    const env = {
      ...process.env,
      PATH: `${bin}:${process.env.PATH}`,
      KORVALIS_SERVER_URL: server.url,
      KORVALIS_CA_FILE: server.ca,
    };
    const checkedEnv = {
      ...env,
      KORVALIS_SERVER_URL: checkedServer.url,
      KORVALIS_CA_FILE: checkedServer.ca,
      KORVALIS_BUNDLE_PUBLIC_KEYS: signed.key,
      KORVALIS_REQUIRE_SIGNATURE: 'ON',
    };
    const bundleUrl = `${server.url}/launcher/launcher-bundle.zip`;
    for (let i = 0; i < runs; i += 1) {
      freshFolder(target, { create: false });
      const run = await timed(
        path.join(buildDir, 'korvalis-invoke'),
        ['start_installation', JSON.stringify({ targetPath: target })],
        { env, timeFile },
      );
      ours.push(stagesOf(run));
      log(`  pipeline ${i + 1}/${runs}: korvalis-invoke ${(run.wall / 1000).toFixed(2)} s`);

      freshFolder(target, { create: false });
      const checkedRun = await timed(
        path.join(buildDir, 'korvalis-invoke'),
        ['start_installation', JSON.stringify({ targetPath: target })],
        { env: checkedEnv, timeFile },
      );
      checked.push(stagesOf(checkedRun));
      log(`  pipeline ${i + 1}/${runs}: korvalis-invoke, checked and signed ${(checkedRun.wall / 1000).toFixed(2)} s`);

      fs.rmSync(download, { force: true });
      freshFolder(target);
      const curl = await timed('curl', ['-sS', '--fail', '--cacert', server.ca, '-o', download, bundleUrl], { timeFile });
      const bsdtar = await timed('bsdtar', ['-xf', download, '-C', target], { timeFile });
      baseline.push({
        download: curl.wall,
        unpack: bsdtar.wall,
        wall: curl.wall + bsdtar.wall,
        cpu: curl.cpu + bsdtar.cpu,
        peakKiB: Math.max(curl.peakKiB, bsdtar.peakKiB),
      });
      log(`  pipeline ${i + 1}/${runs}: curl + bsdtar ${((curl.wall + bsdtar.wall) / 1000).toFixed(2)} s`);
    }
  } finally {
    await server.stop();
    await checkedServer.stop();
    freshFolder(target, { create: false });
    fs.rmSync(download, { force: true });
  }
  const pick = (rows, key) => median(rows.map((row) => row[key]));
  const ourKeys = ['download', 'unpack', 'rest', 'wallWithoutPauses', 'wall', 'cpu', 'peakKiB', 'progressEvents'];
  return {
    runs,
    bundleBytes: fs.statSync(bundle).size,
    ours: Object.fromEntries(ourKeys.map((k) => [k, pick(ours, k)])),
    checked: Object.fromEntries(ourKeys.map((k) => [k, pick(checked, k)])),
    baseline: Object.fromEntries(['download', 'unpack', 'wall', 'cpu', 'peakKiB'].map((k) => [k, pick(baseline, k)])),
  };
}

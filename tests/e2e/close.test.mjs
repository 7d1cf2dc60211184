// The window closed through the window manager while a long command runs: the process ends at
// once with exit code 0, cutting the command off. KORVALIS_E2E_BUILD=asan runs the sanitizer build.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, afterEach, before, test } from 'node:test';
import { pressKey } from './support/desktop.mjs';
import { isSelfDeletion } from './support/stand_ins.mjs';
import { makeWorld } from './support/world.mjs';

let windowManager;
let world;
before(async () => {
  windowManager = spawn('openbox', [], { stdio: 'ignore' });
  await new Promise((resolve) => setTimeout(resolve, 1000));
});
afterEach(async () => {
  await world?.dispose();
  world = null;
});
after(() => windowManager?.kill());

const kTimeout = { timeout: 180000 };

function statusIs(text) {
  return `document.querySelector('.progress-status')?.textContent === ${JSON.stringify(text)}`;
}

async function waitForStart(program, what) {
  const deadline = Date.now() + 60000;
  while (!world.standIns.starts().some((start) => start.program === program)) {
    assert.ok(Date.now() < deadline, what);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

// The command is held where it stands, so the process can only end by being cut off: waiting
// for the command would never end. The bound only keeps a broken build from hanging the run.
async function closeAndExpectEnd(t, app) {
  // Alt+F4 as a person presses it: the window manager asks the window to close.
  await pressKey(app.windowId, 'alt+F4');
  const closed = Date.now();
  const exit = await app.waitForExit(30000);
  t.diagnostic(`ended ${Date.now() - closed} ms after the close`);
  assert.deepEqual(exit, { code: 0, signal: null });
  assert.doesNotMatch(app.errorOutput(), /Sanitizer|runtime error|released off the window's thread/);
}

test('closed during the download of a silent update', kTimeout, async (t) => {
  // The whole bundle's download, not the ranges a manifest would let it take instead.
  world = await makeWorld({ serverArgs: ['--bundle-stall', '--no-manifest'] });
  const folder = path.join(world.root, 'silent target');
  const app = await world.start('close-download', { args: ['/S', '--install-dir', folder] });
  await app.probe.waitFor(statusIs('Скачивание лаунчера...'), { timeoutMs: 60000, what: 'the download' });
  // The registration's stand-in has done its work and will not outlive the test's folder.
  await waitForStart('powershell', 'the installation was never registered');
  await closeAndExpectEnd(t, app);
  assert.deepEqual(fs.readdirSync(folder), []);
});

test('closed during a removal', kTimeout, async (t) => {
  world = await makeWorld();
  const folder = path.join(world.home, 'Games', 'KORVALIS');
  const installer = await world.start('close-removal-setup', { args: ['/S', '--install-dir', folder] });
  await installer.waitForStep('finished', 60000);
  await installer.stop();
  world.standIns.hold('taskkill');

  const app = await world.start('close-removal', { executable: path.join(folder, 'uninstall.exe') });
  await app.waitForStep('uninstall_prompt');
  await app.click('.main-button');
  await waitForStart('taskkill', 'the removal never stopped the launcher');
  await closeAndExpectEnd(t, app);
  // Cut off before it deleted anything; closing is not close_app, so no self-deletion either.
  assert.deepEqual(fs.readdirSync(folder).sort(), ['korvalis_launcher.exe', 'resources', 'uninstall.exe']);
  assert.equal(world.standIns.starts().some(isSelfDeletion), false);
});

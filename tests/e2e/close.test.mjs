// The window closed through the window manager while a long command runs: the process ends at
// once with exit code 0, cutting the command off. KORVALIS_E2E_BUILD=asan runs the sanitizer build.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, afterEach, before, test } from 'node:test';
import { pressKey } from './support/desktop.mjs';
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

const kTimeout = { timeout: 120000 };

function statusIs(...texts) {
  return `${JSON.stringify(texts)}.includes(document.querySelector('.progress-status')?.textContent)`;
}

// Closes the window and expects the process gone within a second, with 0 and a clean stderr.
async function closeAndExpectPromptEnd(app) {
  // Alt+F4 as a person presses it: the window manager asks the window to close.
  await pressKey(app.windowId, 'alt+F4');
  const closed = Date.now();
  const exit = await app.waitForExit(10000);
  const took = Date.now() - closed;
  assert.deepEqual(exit, { code: 0, signal: null });
  assert.ok(took < 1000, `the process took ${took} ms to end`);
  assert.doesNotMatch(app.errorOutput(), /Sanitizer|runtime error|released off the window's thread/);
}

test('closed during a slow download of a silent update', kTimeout, async () => {
  // Each 8 KiB piece of the bundle takes two seconds.
  world = await makeWorld({ serverArgs: ['--chunk-delay-ms', '2000'] });
  const folder = path.join(world.root, 'silent target');
  const app = await world.start('close-download', { args: ['/S', '--install-dir', folder] });
  await app.probe.waitFor(statusIs('Скачивание лаунчера...'), { timeoutMs: 30000, what: 'the download' });
  await closeAndExpectPromptEnd(app);
  assert.equal(fs.existsSync(path.join(folder, 'korvalis_launcher.exe')), false);
});

test('closed during a removal', kTimeout, async () => {
  world = await makeWorld();
  const folder = path.join(world.home, 'Games', 'KORVALIS');
  const installer = await world.start('close-removal-setup', { args: ['/S', '--install-dir', folder] });
  await installer.waitForStep('finished', 60000);
  await installer.stop();

  const app = await world.start('close-removal', { executable: path.join(folder, 'uninstall.exe') });
  await app.waitForStep('uninstall_prompt');
  await app.click('.main-button');
  await app.probe.waitFor(statusIs('Остановка процессов...', 'Удаление файлов лаунчера...'), {
    what: 'the removal',
  });
  await closeAndExpectPromptEnd(app);
  // Closing is not close_app: no self-deletion was started.
  assert.equal(world.standIns.starts().some((start) => start.cwd === '/'), false);
  assert.equal(fs.existsSync(path.join(folder, 'uninstall.exe')), true);
});

// The installer as a person uses it: the real window, real clicks, the development server.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { afterEach, beforeEach, test } from 'node:test';
import { makeWorld } from './support/world.mjs';

let world;
beforeEach(async () => {
  world = null;
});
afterEach(async () => {
  await world?.dispose();
});

const kTimeout = { timeout: 120000 };

test('interactive installation with both boxes ticked, then finish', kTimeout, async () => {
  // The bundle comes slowly enough for a picture of the progress screen.
  world = await makeWorld({ serverArgs: ['--chunk-delay-ms', '1000'] });
  const app = await world.start('install');
  const folder = path.join(world.home, 'Games', 'KORVALIS');

  await app.waitForStep('welcome');
  await app.picture('1-welcome', 'welcome');
  await app.click('.main-button');
  await app.waitForStep('path');
  assert.equal(await app.text('.folder-field'), folder);
  assert.equal(await app.probe.evaluate(`[...document.querySelectorAll('.native-check')].every((box) => box.checked)`), true);
  await app.picture('2-path', 'path');
  await app.click('.main-button');
  await app.picture('3-installing', 'installing');
  await app.waitForStep('finished', 60000);
  await app.picture('4-finished', 'finished');

  assert.deepEqual(fs.readdirSync(folder).sort(), ['korvalis_launcher.exe', 'resources', 'uninstall.exe']);
  assert.equal(fs.readFileSync(path.join(folder, 'korvalis_launcher.exe')).subarray(0, 2).toString(), 'MZ');
  const starts = world.standIns.starts();
  const scripts = starts.filter((start) => start.program === 'powershell').map((start) => start.args.at(-1));
  assert.equal(scripts.length, 2);
  assert.match(scripts[0], /^\$key = 'HKCU:\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\KORVALIS'/);
  assert.ok(scripts[0].includes(`'${folder}\\uninstall.exe'`), scripts[0]);
  assert.match(scripts[1], /WScript\.Shell/);
  assert.ok(scripts[1].includes(`'${folder}/korvalis_launcher.exe'`), scripts[1]);
  const opened = starts.filter((start) => start.program === 'xdg-open');
  assert.deepEqual(opened.map((start) => [start.args, start.cwd]), [[[path.join(folder, 'korvalis_launcher.exe')], folder]]);

  await app.click('.main-button');
  assert.deepEqual(await app.waitForExit(), { code: 0, signal: null });
});

test('a failing server leaves the error on the progress screen; the close button ends the process', kTimeout, async () => {
  world = await makeWorld({ serverArgs: ['--bundle-status', '404'] });
  const app = await world.start('install-failure');
  await app.waitForStep('welcome');
  await app.click('.main-button');
  await app.waitForStep('path');
  await app.click('.main-button');
  const status = await app.probe.waitFor(
    `(() => { const text = document.querySelector('.progress-status')?.textContent ?? ''; return text.startsWith('Ошибка: ') ? text : null; })()`,
    { timeoutMs: 60000, what: 'the error line' },
  );
  assert.equal(status, 'Ошибка: Сервер вернул ошибку: 404 Not Found');
  assert.equal(await app.step(), 'installing');
  assert.equal(await app.probe.evaluate(`document.querySelector('.main-button') === null`), true);
  await app.picture('1-failed', 'installing');
  await app.click('.window-close');
  assert.deepEqual(await app.waitForExit(), { code: 0, signal: null });
});

test('silent update installs with no click and waits on the finished screen', kTimeout, async () => {
  world = await makeWorld();
  const folder = path.join(world.root, 'silent target');
  const app = await world.start('silent', { args: ['/S', '--install-dir', folder] });
  // The splash shows for 2 s from the page's start, which a loaded machine may take to reach.
  await app.picture('1-splash', 'splash', { fleetingUntil: ['installing', 'finished'] });
  await app.waitForStep('finished', 60000);
  await app.picture('2-finished', 'finished');
  assert.ok(fs.existsSync(path.join(folder, 'korvalis_launcher.exe')));
  assert.ok(fs.existsSync(path.join(folder, 'uninstall.exe')));
  const starts = world.standIns.starts();
  assert.ok(starts.some((start) => start.program === 'powershell' && start.args.at(-1).includes('WScript.Shell')));
  assert.ok(starts.some((start) => start.program === 'xdg-open' && start.cwd === folder));
  await new Promise((resolve) => setTimeout(resolve, 1000));
  assert.equal(await app.step(), 'finished');
  assert.equal(app.child.exitCode, null);
});

// The installed uninstaller as a person uses it: confirmation, removal, the feedback form, and
// the self-deletion started by the close.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { afterEach, test } from 'node:test';
import { isSelfDeletion } from './support/stand_ins.mjs';
import { makeWorld } from './support/world.mjs';

let world;
afterEach(async () => {
  await world?.dispose();
  world = null;
});

test('removal with feedback, then the self-deletion on close', { timeout: 180000 }, async () => {
  world = await makeWorld();
  const folder = path.join(world.home, 'Games', 'KORVALIS');
  const installer = await world.start('uninstall-setup', { args: ['/S', '--install-dir', folder] });
  await installer.waitForStep('finished', 60000);
  await installer.stop();
  const dataFolder = path.join(world.home, 'AppData', 'Roaming', '.korvalis');
  fs.mkdirSync(dataFolder, { recursive: true });
  fs.writeFileSync(path.join(dataFolder, 'settings.json'), '{}');
  const startsBefore = world.standIns.starts().length;

  const uninstaller = path.join(folder, 'uninstall.exe');
  const app = await world.start('uninstall', { executable: uninstaller });
  await app.waitForStep('uninstall_prompt');
  await app.picture('1-prompt', 'uninstall_prompt');
  await app.click('.main-button');
  // A removal on a local disk may be over before its screen could be taken.
  await app.picture('2-uninstalling', 'uninstalling', { fleetingUntil: ['feedback'] });
  await app.waitForStep('feedback', 60000);
  assert.deepEqual(fs.readdirSync(folder), ['uninstall.exe']);
  assert.equal(fs.existsSync(dataFolder), false);

  await app.click('.reason-field');
  await app.probe.waitFor(
    `document.querySelectorAll('.reason-item').length === 6 && document.querySelector('.reason-list').getAnimations().every((a) => a.playState === 'finished')`,
  );
  await app.picture('3-reasons', 'feedback');
  await app.click('.reason-item:nth-child(2)');
  await app.type('.comment-box', 'Too many updates');
  // Typed keys reach the page a little after xdotool returns.
  await app.probe.waitFor(`document.querySelector('.comment-box').value === 'Too many updates'`);
  await app.picture('4-feedback', 'feedback');
  await app.click('.send-button');
  await app.waitForStep('feedback_done');
  await app.picture('5-thanks', 'feedback_done');
  assert.deepEqual(world.server.feedbackBodies().map((body) => JSON.parse(body)), [
    { reason: 'Лаги / Фризы', text: 'Too many updates' },
  ]);
  assert.equal(world.server.feedbackBodies()[0], '{"reason":"Лаги / Фризы","text":"Too many updates"}');
  assert.ok(world.server.requests().some((line) => line.startsWith('OPTIONS /api/launcher/auth/feedback -> 204')));

  await app.click('.window-close');
  assert.deepEqual(await app.waitForExit(), { code: 0, signal: null });
  const removalStarts = world.standIns.starts().slice(startsBefore);
  assert.deepEqual(removalStarts.find((start) => start.program === 'taskkill').args, ['/F', '/IM', 'korvalis_launcher.exe']);
  // The self-deletion is started from "/" right before the process ends; it may log a moment later.
  const deadline = Date.now() + 10000;
  let selfDeletion;
  while (!(selfDeletion = world.standIns.starts().find(isSelfDeletion))) {
    assert.ok(Date.now() < deadline, 'no self-deletion was started');
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  assert.equal(selfDeletion.cwd, '/');
  const script = selfDeletion.args.at(-1);
  assert.ok(script.includes(`'${uninstaller}'`), script);
  assert.ok(script.includes(`'${folder}'`), script);
});

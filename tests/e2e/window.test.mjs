// The window itself under a window manager: size, no decorations, dragging by the title strip,
// minimising from the page.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { after, before, test } from 'node:test';
import { dialogHints, drag, moveAndResize, otherWindows, pressKey, windowGeometry, windowState } from './support/desktop.mjs';
import { makeWorld } from './support/world.mjs';

let world;
let windowManager;
before(async () => {
  windowManager = spawn('openbox', [], { stdio: 'ignore' });
  await new Promise((resolve) => setTimeout(resolve, 1000));
  world = await makeWorld();
});
after(async () => {
  await world?.dispose();
  windowManager?.kill();
});

test('the window: 854 × 440 without decorations, dragged by its title strip, minimised by its button', { timeout: 120000 }, async () => {
  const app = await world.start('window');
  await app.waitForStep('welcome');
  const before = await windowGeometry(app.windowId);
  assert.equal(before.WIDTH, 854);
  assert.equal(before.HEIGHT, 440);
  // No frame: the window manager puts nothing around the client.
  assert.match(await windowState(app.windowId), /_MOTIF_WM_HINTS\(_MOTIF_WM_HINTS\) = 0x2, 0x0, 0x0/);
  await app.picture('1-window', 'welcome');

  // A press on a title-strip button does not drag.
  const minimise = await app.probe.centreOf('.window-minimize');
  await drag(app.windowId, minimise, { dx: 50, dy: 50 });
  await new Promise((resolve) => setTimeout(resolve, 500));
  assert.equal(await app.step(), 'welcome');
  const unmoved = await windowGeometry(app.windowId);
  assert.deepEqual([unmoved.X, unmoved.Y], [before.X, before.Y]);
  const brand = await app.probe.centreOf('.brand-word');
  await drag(app.windowId, { x: brand.x + 200, y: brand.y }, { dx: 120, dy: 60 });
  await new Promise((resolve) => setTimeout(resolve, 500));
  const moved = await windowGeometry(app.windowId);
  assert.deepEqual([moved.X - before.X, moved.Y - before.Y], [120, 60]);
  assert.deepEqual([moved.WIDTH, moved.HEIGHT], [854, 440]);

  // A press on the body of the page does not move the window.
  await drag(app.windowId, { x: 400, y: 250 }, { dx: 80, dy: 40 });
  await new Promise((resolve) => setTimeout(resolve, 500));
  const still = await windowGeometry(app.windowId);
  assert.deepEqual([still.X, still.Y], [moved.X, moved.Y]);

  await app.click('.window-minimize');
  const deadline = Date.now() + 10000;
  while (!/window state: Iconic/.test(await windowState(app.windowId))) {
    assert.ok(Date.now() < deadline, 'the window was not minimised');
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
  assert.equal(await app.step(), 'welcome');
});

test('the folder dialog is modal to the window: the page takes no click while it is open', { timeout: 120000 }, async () => {
  const app = await world.start('folder-dialog');
  await app.waitForStep('welcome');
  await app.click('.main-button');
  await app.waitForStep('path');
  const folder = await app.text('.folder-field');
  await app.click('.folder-button');
  let dialogs = [];
  const deadline = Date.now() + 20000;
  while ((dialogs = await otherWindows(app.child.pid, app.windowId)).length === 0) {
    assert.ok(Date.now() < deadline, 'no folder dialog appeared');
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
  assert.equal(dialogs.length, 1);
  const [dialog] = dialogs;
  assert.deepEqual(await dialogHints(dialog), { transientFor: app.windowId, modal: true });

  // Out of the way of the install button, which a click then does not reach.
  await moveAndResize(dialog, { x: 0, y: 0, width: 320, height: 240 });
  await new Promise((resolve) => setTimeout(resolve, 500));
  await app.click('.main-button');
  await new Promise((resolve) => setTimeout(resolve, 1000));
  assert.equal(await app.step(), 'path');

  await pressKey(dialog, 'Escape');
  while ((await otherWindows(app.child.pid, app.windowId)).length > 0) {
    assert.ok(Date.now() < deadline, 'the folder dialog did not close');
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
  assert.equal(await app.text('.folder-field'), folder);
  await app.picture('1-after-dialog', 'path');
});

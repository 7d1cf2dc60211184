// The installer's main job without a person: a silent update into a demo folder against the
// development server, with a screenshot of each screen reached.
import fs from 'node:fs';
import path from 'node:path';
import { RunningApp } from '../tests/e2e/support/app.mjs';
import { installerEnvironment, kBuildDir, startDevServer } from '../tests/e2e/support/dev_server.mjs';
import { installStandIns } from '../tests/e2e/support/stand_ins.mjs';

const root = path.resolve(import.meta.dirname, '..');
const work = path.join(root, 'artifacts', 'run');
const installDir = path.join(work, 'KORVALIS');
const screenshots = path.join(work, 'screenshots');
fs.rmSync(work, { recursive: true, force: true });
fs.mkdirSync(work, { recursive: true });

// This machine has neither PowerShell nor a handler for a Windows launcher: record what the
// installer starts instead, and show it.
const standIns = installStandIns(work);
const server = await startDevServer(work);
let app;
try {
  app = await RunningApp.start({
    executable: path.join(kBuildDir, 'korvalis_installer'),
    args: ['/S', '--install-dir', installDir],
    env: installerEnvironment(server, standIns),
    workFolder: work,
    screenshotDir: screenshots,
  });
  await app.waitForSplash();
  await app.screenshot('1-splash');
  // A small bundle may be installed before the splash has gone.
  await app.probe.waitFor(`!document.getElementById('app-splash')`, { what: 'the splash to go' });
  if ((await app.step()) === 'installing') await app.screenshot('2-installing');
  await app.waitForStep('finished', 120000);
  await app.screenshot('3-finished');
  console.log(`Installed into:  ${installDir}`);
  for (const entry of fs.readdirSync(installDir)) console.log(`  ${entry}`);
  console.log(`Screenshots:     ${screenshots}`);
  console.log('Started by the installer:');
  for (const start of standIns.starts()) {
    console.log(`  ${start.program} ${start.args.map((a) => JSON.stringify(a)).join(' ')}`);
  }
} finally {
  await app?.stop();
  await server.stop();
}

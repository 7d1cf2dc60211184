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
// The demo bundle is small: sent slowly, its progress stays on screen long enough to be seen.
const server = await startDevServer(work, ['--chunk-delay-ms', '1500']);
let app;
try {
  app = await RunningApp.start({
    executable: path.join(kBuildDir, 'korvalis_installer'),
    args: ['/S', '--install-dir', installDir],
    env: installerEnvironment(server, standIns),
    workFolder: work,
    screenshotDir: screenshots,
  });
  // Each picture is taken once the page reports it painted and checked to show it before it is listed.
  // The splash (2 s) and a small bundle's progress may pass before a slow machine has drawn them.
  const pictures = [
    ['the splash', await app.picture('1-splash', 'splash', { fleetingUntil: ['installing', 'finished'] })],
    ['the progress', await app.picture('2-installing', 'installing', { fleetingUntil: ['finished'] })],
  ];
  await app.waitForStep('finished', 120000);
  pictures.push(['the finished screen', await app.picture('3-finished', 'finished')]);
  console.log(`Installed into:  ${installDir}`);
  for (const entry of fs.readdirSync(installDir)) console.log(`  ${entry}`);
  console.log('Screenshots:');
  for (const [what, picture] of pictures) {
    console.log(picture ? `  ${picture}` : `  (none of ${what}: it was gone before the window had drawn it)`);
  }
  console.log('Started by the installer:');
  for (const start of standIns.starts()) {
    console.log(`  ${start.program} ${start.args.map((a) => JSON.stringify(a)).join(' ')}`);
  }
} finally {
  await app?.stop();
  await server.stop();
}

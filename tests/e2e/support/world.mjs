// One test's world: a temporary home with a Downloads folder, recording stand-ins first on PATH,
// the development server, and the environment the installer runs with.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { RunningApp } from './app.mjs';
import { installerEnvironment, kInstallerBuildDir, startDevServer } from './dev_server.mjs';
import { installStandIns } from './stand_ins.mjs';

export const kScreenshotRoot = path.resolve(import.meta.dirname, '../../../artifacts/screenshots/e2e');

export async function makeWorld({ serverArgs = [] } = {}) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'korvalis-e2e-'));
  const home = path.join(root, 'home');
  const downloads = path.join(home, 'Downloads');
  fs.mkdirSync(downloads, { recursive: true });
  const standIns = installStandIns(root);
  const server = await startDevServer(root, serverArgs);
  // The user's download of the installer.
  const installer = path.join(downloads, 'korvalis_setup');
  fs.copyFileSync(path.join(kInstallerBuildDir, 'korvalis_installer'), installer);
  fs.chmodSync(installer, 0o755);
  const env = installerEnvironment(server, standIns, {
    ...process.env,
    HOME: home,
    APPDATA: path.join(home, 'AppData', 'Roaming'),
  });
  const apps = [];
  return {
    root,
    home,
    installer,
    standIns,
    server,
    async start(name, { executable = installer, args = [] } = {}) {
      const app = await RunningApp.start({
        executable,
        args,
        env,
        workFolder: root,
        screenshotDir: path.join(kScreenshotRoot, name),
      });
      apps.push(app);
      return app;
    },
    async dispose() {
      for (const app of apps) await app.stop();
      await server.stop();
      fs.rmSync(root, { recursive: true, force: true });
    },
  };
}

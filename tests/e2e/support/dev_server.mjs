// Starts the development bundle server on a free loopback port and waits for its ready line.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

export const kBuildDir = path.resolve(import.meta.dirname, '../../../build/dev');
// The build whose installer the tests run: KORVALIS_E2E_BUILD=asan runs the sanitizer build.
export const kInstallerBuildDir = path.resolve(kBuildDir, '..', process.env.KORVALIS_E2E_BUILD ?? 'dev');

export async function startDevServer(folder, extraArgs = []) {
  const feedbackLog = path.join(folder, 'feedback.log');
  const child = spawn(
    path.join(kBuildDir, 'korvalis-dev-server'),
    ['--cert-dir', path.join(folder, 'certs'), '--feedback-log', feedbackLog, ...extraArgs],
    { stdio: ['ignore', 'pipe', 'pipe'] },
  );
  const exited = new Promise((resolve) => child.once('exit', resolve));
  // Its request log ("METHOD /path -> status"), for what the page asked.
  let requestLog = '';
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (chunk) => {
    requestLog += chunk;
  });
  const ready = await new Promise((resolve, reject) => {
    let output = '';
    const timer = setTimeout(() => reject(new Error('the development server did not start')), 20000);
    child.stdout.on('data', (chunk) => {
      output += chunk;
      const match = /ready (\S+) ca=(\S+)/.exec(output);
      if (match) {
        clearTimeout(timer);
        // The page's web view accepts the server's own certificate (dev builds only).
        resolve({ url: match[1], ca: match[2], certificate: path.join(path.dirname(match[2]), 'server.pem') });
      }
    });
    child.once('exit', (code) => reject(new Error(`the development server exited with ${code}`)));
  });
  return {
    ...ready,
    requests() {
      return requestLog.trim().split('\n').filter(Boolean);
    },
    feedbackBodies() {
      if (!fs.existsSync(feedbackLog)) return [];
      return fs.readFileSync(feedbackLog, 'utf8').trim().split('\n').filter(Boolean);
    },
    async stop() {
      if (child.exitCode === null) child.kill('SIGTERM');
      await exited;
    },
  };
}

// The environment in which a dev build of the installer talks to `server` and starts the
// recording stand-ins instead of the system programs.
export function installerEnvironment(server, standIns, base = process.env) {
  return {
    ...base,
    PATH: `${standIns.bin}:${base.PATH}`,
    KORVALIS_STAND_IN_LOG: standIns.log,
    KORVALIS_SERVER_URL: server.url,
    KORVALIS_FEEDBACK_URL: server.url,
    KORVALIS_CA_FILE: server.ca,
    KORVALIS_PAGE_SERVER_CERT: server.certificate,
  };
}

// Recording stand-ins for the system programs the application starts: each start appends its
// program name, working folder and arguments as one JSON line to a log.
import fs from 'node:fs';
import path from 'node:path';

// A .cjs file stays CommonJS whatever package.json is above it.
const kRecorder = `const fs = require('node:fs');
fs.appendFileSync(process.env.KORVALIS_STAND_IN_LOG, JSON.stringify({
  program: process.argv[2], cwd: process.cwd(), args: process.argv.slice(3),
}) + '\\n');
`;
const launcher = (name) => `#!/bin/sh\nexec node "$(dirname "$0")/record.cjs" ${name} "$@"\n`;

// The uninstaller's self-deletion: the PowerShell script that waits three seconds, then deletes.
// Known by its text: in uninstaller mode every child starts in the system folder, not only this.
export function isSelfDeletion(start) {
  return start.program === 'powershell' && (start.args.at(-1) ?? '').startsWith('Start-Sleep -Seconds 3;');
}

export function installStandIns(folder, names = ['powershell', 'taskkill', 'xdg-open']) {
  const bin = path.join(folder, 'stand-ins');
  fs.mkdirSync(bin, { recursive: true });
  fs.writeFileSync(path.join(bin, 'record.cjs'), kRecorder);
  for (const name of names) {
    fs.writeFileSync(path.join(bin, name), launcher(name), { mode: 0o755 });
  }
  const log = path.join(folder, 'stand-ins.log');
  return {
    bin,
    log,
    // From now on `name` records its start and then holds whoever waits for it, until the
    // test's folder is gone.
    hold(name) {
      fs.writeFileSync(
        path.join(bin, name),
        `${launcher(name).replace('exec ', '')}while [ -d "$(dirname "$0")" ]; do sleep 0.2; done\n`,
        { mode: 0o755 },
      );
    },
    starts() {
      if (!fs.existsSync(log)) return [];
      return fs.readFileSync(log, 'utf8').trim().split('\n').filter(Boolean).map((line) => JSON.parse(line));
    },
  };
}

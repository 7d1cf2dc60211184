// The executables as they would ship: their sizes before and after stripping a copy.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

export function executableSizes(executables) {
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'korvalis-sizes-'));
  try {
    return executables.map(({ label, file, strip }) => {
      if (!fs.existsSync(file)) return { label, file, missing: true };
      const stripped = path.join(scratch, path.basename(file));
      execFileSync(strip, ['-o', stripped, file]);
      return { label, file, bytes: fs.statSync(file).size, strippedBytes: fs.statSync(stripped).size };
    });
  } finally {
    fs.rmSync(scratch, { recursive: true, force: true });
  }
}

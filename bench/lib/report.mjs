// The machine description and the result tables, as Markdown for the terminal and RESULTS.md.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';

function firstLine(command, args) {
  try {
    return execFileSync(command, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] }).split('\n')[0].trim();
  } catch {
    return 'unknown';
  }
}

export function machine() {
  const cpuinfo = fs.readFileSync('/proc/cpuinfo', 'utf8');
  const model = /model name\s*:\s*(.*)/.exec(cpuinfo)?.[1] ?? 'unknown';
  const memKiB = Number(/MemTotal:\s*(\d+)/.exec(fs.readFileSync('/proc/meminfo', 'utf8'))?.[1] ?? 0);
  const release = /PRETTY_NAME="([^"]*)"/.exec(fs.readFileSync('/etc/os-release', 'utf8'))?.[1] ?? 'unknown';
  // Others may have uncommitted changes in the checkout; the build holds them too.
  const changed = execFileSync('git', ['status', '--porcelain', '--', 'core', 'tools', 'ui', 'cmake', 'CMakeLists.txt'], {
    encoding: 'utf8',
  })
    .split('\n')
    .filter(Boolean)
    .map((line) => line.slice(3));
  const commit = firstLine('git', ['rev-parse', '--short', 'HEAD']);
  return {
    source: changed.length ? `commit ${commit} with uncommitted changes in ${changed.join(', ')}` : `commit ${commit}`,
    date: new Date().toISOString().replace(/\.\d+Z$/, 'Z'),
    nproc: firstLine('nproc', []),
    model,
    memory: `${(memKiB / 1024 / 1024).toFixed(1)} GiB`,
    os: `${release}, Linux ${os.release()}`,
    load: os.loadavg().map((value) => value.toFixed(2)).join(' '),
    tools: [
      `g++ ${firstLine('g++', ['-dumpfullversion'])}`,
      `WebKitGTK ${firstLine('pkg-config', ['--modversion', 'webkit2gtk-4.1'])}`,
      `libarchive ${firstLine('pkg-config', ['--modversion', 'libarchive'])}`,
      `libcurl ${firstLine('pkg-config', ['--modversion', 'libcurl'])}`,
      firstLine('curl', ['--version']).split(' ').slice(0, 2).join(' '),
      firstLine('bsdtar', ['--version']).split(' ').slice(0, 2).join(' '),
      firstLine('unzip', ['-v']).split(' ').slice(0, 2).join(' ').replace(/\.$/, ''),
    ].join(', '),
  };
}

export const seconds = (ms) => `${(ms / 1000).toFixed(2)} s`;
export const millis = (ms) => `${ms.toFixed(0)} ms`;
export const mib = (bytes) => `${(bytes / 1024 / 1024).toFixed(1)} MiB`;
export const ratio = (value) => (Number.isFinite(value) ? `${value.toFixed(2)}` : 'n/a');

export function table(header, rows) {
  const lines = [`| ${header.join(' | ')} |`, `|${header.map(() => '---').join('|')}|`];
  for (const row of rows) lines.push(`| ${row.join(' | ')} |`);
  return lines.join('\n');
}

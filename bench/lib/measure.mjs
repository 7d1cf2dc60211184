// Running programs for the benchmarks: wall time from here, CPU time and peak memory from GNU
// time, standard output line by line with the moment each line arrived.
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

export const now = () => performance.timeOrigin + performance.now();

// Runs `command` to its end under /usr/bin/time. Resolves with wall (ms), cpu (ms), peakKiB,
// code, and the output lines as { at, text } with `at` in ms after the start. Standard output
// goes to a file that is read every few milliseconds: a pipe would make the program wait for
// this process whenever the pipe is full, and on a busy machine that slows it down.
export function timed(command, args, { env = process.env, cwd, timeFile, allowFailure = false } = {}) {
  return new Promise((resolve, reject) => {
    fs.rmSync(timeFile, { force: true });
    const outputFile = `${timeFile}.out`;
    const output = fs.openSync(outputFile, 'w+');
    const lines = [];
    let pending = '';
    let offset = 0;
    const buffer = Buffer.alloc(1 << 20);
    const decoder = new TextDecoder();
    const drain = () => {
      const at = now() - start;
      for (;;) {
        const read = fs.readSync(output, buffer, 0, buffer.length, offset);
        if (read === 0) break;
        offset += read;
        pending += decoder.decode(buffer.subarray(0, read), { stream: true });
      }
      let end;
      while ((end = pending.indexOf('\n')) >= 0) {
        lines.push({ at, text: pending.slice(0, end) });
        pending = pending.slice(end + 1);
      }
    };
    let stderr = '';
    const start = now();
    const child = spawn('/usr/bin/time', ['-f', '%U %S %M', '-o', timeFile, command, ...args], {
      env,
      cwd,
      stdio: ['ignore', output, 'pipe'],
    });
    const poll = setInterval(drain, 5);
    child.stderr.setEncoding('utf8');
    child.stderr.on('data', (chunk) => {
      stderr += chunk;
    });
    child.once('error', (error) => {
      clearInterval(poll);
      fs.closeSync(output);
      reject(error);
    });
    child.once('close', (code) => {
      const wall = now() - start;
      clearInterval(poll);
      drain();
      fs.closeSync(output);
      if (code !== 0 && !allowFailure) {
        reject(new Error(`${path.basename(command)} exited with ${code}: ${stderr.trim().slice(-2000)}`));
        return;
      }
      // GNU time writes "Command exited with non-zero status N" first when it fails.
      const last = fs.readFileSync(timeFile, 'utf8').trim().split('\n').at(-1);
      const [user, system, peakKiB] = last.split(' ').map(Number);
      resolve({ wall, cpu: (user + system) * 1000, peakKiB, code, lines, stderr });
    });
  });
}

// Empties `folder` and writes dirty pages back, so that one run's writes do not slow the next.
export function freshFolder(folder, { create = true } = {}) {
  fs.rmSync(folder, { recursive: true, force: true });
  if (create) fs.mkdirSync(folder, { recursive: true });
  execFileSync('sync');
}

// Reads every byte of `file` so that it sits in the page cache.
export function warm(file) {
  execFileSync('cat', [file], { stdio: ['ignore', 'ignore', 'inherit'] });
}

export function median(values) {
  const sorted = values.filter((value) => Number.isFinite(value)).sort((a, b) => a - b);
  if (sorted.length === 0) return NaN;
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Unpacking alone: the product's unpacker from memory against bsdtar -xf and unzip -q reading
// the same archive from a warm page cache, and against the floor: the same files written from
// bytes decoded beforehand.
import fs from 'node:fs';
import path from 'node:path';
import { freshFolder, median, timed, warm } from './measure.mjs';

// unzip 6.0 knows no Zstandard (method 93): it is run only where every entry is Stored or Deflate.
const kUnzipMethods = new Set(['deflate']);

export async function benchUnpack({ buildDir, work, archives, runs, log }) {
  const target = path.join(work, 'unpacked');
  const timeFile = path.join(work, 'time.txt');
  fs.mkdirSync(work, { recursive: true });
  const results = [];
  try {
    for (const archive of archives) {
      warm(archive.file);
      const tools = {
        ours: () => timed(path.join(buildDir, 'bench', 'korvalis-bench-unpack'), [archive.file, target], { timeFile }),
        floor: () => timed(path.join(buildDir, 'bench', 'korvalis-bench-floor'), [archive.file, target], { timeFile }),
        bsdtar: () => timed('bsdtar', ['-xf', archive.file, '-C', target], { timeFile }),
      };
      if (kUnzipMethods.has(archive.kind)) {
        tools.unzip = () => timed('unzip', ['-q', archive.file, '-d', target], { timeFile });
      }
      const samples = Object.fromEntries(Object.keys(tools).map((name) => [name, []]));
      for (let i = 0; i < runs; i += 1) {
        // Interleaved, so that a busy moment on the machine hits every tool alike.
        for (const [name, run] of Object.entries(tools)) {
          freshFolder(target);
          const result = await run();
          if (name === 'ours' || name === 'floor') {
            // The program's own clock: without reading the file into memory (or decoding it, for
            // the floor) first.
            const report = JSON.parse(result.lines.at(-1).text);
            samples[name].push({ wall: report.seconds * 1000, cpu: report.cpuSeconds * 1000 });
          } else {
            samples[name].push({ wall: result.wall, cpu: result.cpu });
          }
        }
        log(`  unpack ${archive.kind} ${i + 1}/${runs}: ${Object.entries(samples).map(([n, s]) => `${n} ${(s.at(-1).wall / 1000).toFixed(2)} s`).join(', ')}`);
      }
      results.push({
        kind: archive.kind,
        label: archive.label,
        bytes: fs.statSync(archive.file).size,
        tools: Object.fromEntries(
          Object.entries(samples).map(([name, rows]) => [
            name,
            { wall: median(rows.map((r) => r.wall)), cpu: median(rows.map((r) => r.cpu)) },
          ]),
        ),
      });
    }
  } finally {
    freshFolder(target, { create: false });
  }
  return { runs, results };
}

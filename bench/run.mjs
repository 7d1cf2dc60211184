// Runs every benchmark once, prints the tables and writes bench/RESULTS.md. Started by
// bench/run.sh under Xvfb, after the build and the bundles.
import fs from 'node:fs';
import path from 'node:path';
import { benchEvents } from './lib/events.mjs';
import { benchPipeline, kPausesMs } from './lib/pipeline.mjs';
import { machine, mib, millis, ratio, seconds, table } from './lib/report.mjs';
import { executableSizes } from './lib/sizes.mjs';
import { benchStartup } from './lib/startup.mjs';
import { benchUnpack } from './lib/unpack.mjs';

const root = path.resolve(import.meta.dirname, '..');
const buildDir = path.join(root, 'build', 'bench');
const data = path.join(root, 'build', 'bench-data');
const work = path.join(data, 'work');
const mixed = path.join(data, 'bundle-mixed.zip');
const deflateOnly = path.join(data, 'bundle-deflate.zip');
// What the generator wrote: entry counts by method and sizes.
const bundles = JSON.parse(fs.readFileSync(path.join(data, 'bundles.json'), 'utf8'));
const kRuns = 5;
const kStarts = 11;
const kEvents = 100000;
// The goals the installer is held to (ratios as in the tables).
const kGoals = { unpackVsBsdtar: 2.0, unpackVsFloor: 1.5, pipeline: 1.0, peakPerBundle: 1.15, checkingCost: 0.05 };

const log = (text) => console.error(text);
// KORVALIS_BENCH_ONLY=pipeline,unpack (for example) runs only those; the others say so.
const only = process.env.KORVALIS_BENCH_ONLY ? new Set(process.env.KORVALIS_BENCH_ONLY.split(',')) : null;
const wanted = (name) => !only || only.has(name);
const started = Date.now();
const host = machine();
fs.rmSync(work, { recursive: true, force: true });

log('Installation pipeline');
const pipeline = await benchPipeline({ buildDir, work: path.join(work, 'pipeline'), bundle: mixed, runs: kRuns, log });
log('Unpacking alone');
const unpack = await benchUnpack({
  buildDir,
  work: path.join(work, 'unpack'),
  archives: [
    { file: mixed, kind: 'mixed', label: 'mixed: Stored, Deflate, Zstandard' },
    { file: deflateOnly, kind: 'deflate', label: 'same entries, Zstandard ones as Deflate' },
  ],
  runs: kRuns,
  log,
});
let events = null;
if (wanted('events')) {
  log('Event path');
  events = await benchEvents({ buildDir, count: kEvents, log });
}
let startup = null;
if (wanted('startup')) {
  log('Start-up');
  startup = await benchStartup({ buildDir, work: path.join(work, 'startup'), runs: kStarts, log });
}
log('Executable sizes');
const sizes = executableSizes([
  { label: 'Linux: `build/release/korvalis_installer`', file: path.join(root, 'build', 'release', 'korvalis_installer'), strip: 'strip' },
  { label: 'Windows: `build/windows/korvalis_installer.exe`', file: path.join(root, 'build', 'windows', 'korvalis_installer.exe'), strip: 'x86_64-w64-mingw32-strip' },
]);
const minutes = (Date.now() - started) / 60000;
const loadAfter = machine().load;

// Ratios read the same way everywhere: above 1.0 ours is better than the baseline.
const p = pipeline.ours;
const c = pipeline.checked;
const b = pipeline.baseline;
// What the checks add to the pipeline, as a share of the unchecked one.
const checkingCost = c.wallWithoutPauses / p.wallWithoutPauses - 1;
const percent = (share) => `${(share * 100).toFixed(1)} %`;
const pipelineTable = table(
  ['run', 'download', 'unpack', 'other', 'total without the pauses', `total with ${seconds(kPausesMs)} of pauses`, 'CPU user+sys', 'ratio (without pauses)'],
  [
    ['`korvalis-invoke start_installation`', seconds(p.download), seconds(p.unpack), seconds(p.rest), seconds(p.wallWithoutPauses), seconds(p.wall), seconds(p.cpu), ratio(b.wall / p.wallWithoutPauses)],
    ['the same, size, SHA-256 and signature checked', seconds(c.download), seconds(c.unpack), seconds(c.rest), seconds(c.wallWithoutPauses), seconds(c.wall), seconds(c.cpu), ratio(b.wall / c.wallWithoutPauses)],
    ['baseline: `curl -o bundle.zip` + `bsdtar -xf`', seconds(b.download), seconds(b.unpack), '–', seconds(b.wall), '–', seconds(b.cpu), '1.00'],
  ],
);

const unpackRows = [];
const unpackGoals = [];
for (const result of unpack.results) {
  const { ours, floor, bsdtar, unzip } = result.tools;
  const row = (name, tool, cells) => [`${result.label} (${mib(result.bytes)})`, name, ...cells(tool)];
  // Against the floor the ratio is time over the floor's time: 1.0 is the best possible.
  const cells = (t, vsBsdtar) => [seconds(t.wall), seconds(t.cpu), vsBsdtar, ratio(t.wall / floor.wall), unzip ? ratio(unzip.wall / t.wall) : 'n/a'];
  unpackRows.push(row('korvalis `unpack_bundle`, from memory', ours, (t) => cells(t, ratio(bsdtar.wall / t.wall))));
  unpackRows.push(row('floor: the same files written from decoded bytes', floor, (t) => cells(t, ratio(bsdtar.wall / t.wall))));
  unpackRows.push(row('baseline: `bsdtar -xf`', bsdtar, (t) => cells(t, '1.00')));
  unpackRows.push(
    unzip
      ? row('baseline: `unzip -q`', unzip, (t) => cells(t, ratio(bsdtar.wall / t.wall)))
      : row('baseline: `unzip -q`', null, () => ['cannot read Zstandard (method 93)', '–', '–', '–', '–']),
  );
  unpackGoals.push(
    [`unpacking, ${result.kind}: faster than \`bsdtar\``, `≥ ${kGoals.unpackVsBsdtar.toFixed(1)} ×`, `${ratio(bsdtar.wall / ours.wall)} ×`, bsdtar.wall / ours.wall >= kGoals.unpackVsBsdtar],
    [`unpacking, ${result.kind}: time over the floor's`, `≤ ${kGoals.unpackVsFloor.toFixed(1)} ×`, `${ratio(ours.wall / floor.wall)} ×`, ours.wall / floor.wall <= kGoals.unpackVsFloor],
  );
}
const unpackTable = table(['archive', 'unpacker', 'wall', 'CPU user+sys', 'ratio vs bsdtar', '÷ floor', 'ratio vs unzip'], unpackRows);

const bundleBytes = pipeline.bundleBytes;
const entryCount = bundles.entries.stored + bundles.entries.deflate + bundles.entries.zstandard;
const memoryTable = table(
  ['run', 'peak resident memory', '÷ bundle size', 'ratio'],
  [
    ['`korvalis-invoke start_installation`', mib(p.peakKiB * 1024), ratio((p.peakKiB * 1024) / bundleBytes), ratio(b.peakKiB / p.peakKiB)],
    ['the same, checked and signed', mib(c.peakKiB * 1024), ratio((c.peakKiB * 1024) / bundleBytes), ratio(b.peakKiB / c.peakKiB)],
    ['baseline: larger of `curl` and `bsdtar`', mib(b.peakKiB * 1024), ratio((b.peakKiB * 1024) / bundleBytes), '1.00'],
  ],
);

const sizeTable = table(
  ['executable', 'as built', 'stripped'],
  sizes.map((x) => (x.missing ? [x.label, 'not built at the time of this run', '–'] : [x.label, mib(x.bytes), mib(x.strippedBytes)])),
);

const peakPerBundle = (p.peakKiB * 1024) / bundleBytes;
const goalsTable = table(
  ['goal', 'target', 'measured', 'met'],
  [
    ...unpackGoals,
    ['pipeline against `curl -o` + `bsdtar -xf`, pauses left out', `≥ ${kGoals.pipeline.toFixed(1)}`, ratio(b.wall / p.wallWithoutPauses), b.wall / p.wallWithoutPauses >= kGoals.pipeline],
    ['peak resident memory ÷ bundle size', `≤ ${kGoals.peakPerBundle.toFixed(2)}`, ratio(peakPerBundle), peakPerBundle <= kGoals.peakPerBundle],
    ['time the checks (size, SHA-256, signature) add to the pipeline', `≤ ${percent(kGoals.checkingCost)}`, percent(checkingCost), checkingCost <= kGoals.checkingCost],
  ].map(([goal, target, measured, met]) => [goal, target, measured, met ? 'yes' : '**no**']),
);

const e = events;
const eventRow = (name, r) => [name, millis(r.ms), `${Math.round(r.perSecond).toLocaleString('en-US')}`, ratio(r.perSecond / e.perEvent.perSecond)];
const eventTable = e
  ? table(
      ['delivery', `time for ${e.count.toLocaleString('en-US')} events`, 'events per second', 'ratio'],
      [
        eventRow('real bridge (`ShellBuilder`, batched per main-loop wake-up)', e.bridge),
        eventRow('baseline: bare WebKitGTK, one `evaluate_javascript` per event', e.perEvent),
        eventRow('reference: bare WebKitGTK, all events in one `evaluate_javascript`', e.oneCall),
      ],
    )
  : null;

const s = startup;
const startupTable = s
  ? table(
      ['window', 'exec → navigation start', 'exec → splash painted', 'exec → welcome rendered', 'exec → welcome uncovered', 'ratio (splash)', 'ratio (welcome rendered)'],
      [
        ['`korvalis_installer`', millis(s.ours.navigation), millis(s.ours.splash), millis(s.ours.welcome), millis(s.ours.uncovered), ratio(s.bare.splash / s.ours.splash), ratio(s.bare.welcome / s.ours.welcome)],
        ['baseline: bare WebKitGTK window, same document', millis(s.bare.navigation), millis(s.bare.splash), millis(s.bare.welcome), millis(s.bare.uncovered), '1.00', '1.00'],
      ],
    )
  : null;

const tables = { goalsTable, pipelineTable, unpackTable, memoryTable, sizeTable, eventTable, startupTable };
for (const [name, text] of Object.entries(tables)) if (text) console.log(`\n${name.replace('Table', '')}\n${text}`);

const notesFile = path.join(root, 'bench', 'NOTES.md');
const notes = fs.existsSync(notesFile) ? fs.readFileSync(notesFile, 'utf8') : '';
const section = (name) => {
  // The hand-written explanation under each table, kept in NOTES.md between "<!-- name -->" marks.
  const match = new RegExp(`<!-- ${name} -->\\n([\\s\\S]*?)<!-- /${name} -->`).exec(notes);
  return match ? `\n${match[1].trim()}\n` : '';
};

// Sections of benchmarks that KORVALIS_BENCH_ONLY left out say so.
const notRun = (title) => `## ${title}\n\nNot run this time (\`KORVALIS_BENCH_ONLY\` left it out).\n`;
const eventSection = !e
  ? notRun('Event path')
  : `## Event path

${e.count.toLocaleString('en-US')} \`install_progress\` events from a worker thread into the same page
(\`bench/event_page/\`), which times each burst from the request to its listener seeing the last event
and checks the order. Median of ${e.bridge.rounds} rounds after a warm-up round (${e.perEvent.rounds} for the slow baseline).
The baseline delivers each event the straightforward way: one main-loop wake-up and one
\`webkit_web_view_evaluate_javascript\` per event, through the same page-side bridge script.

${eventTable}

The real bridge against the reference: ${ratio(e.bridge.perSecond / e.oneCall.perSecond)}.
${section('events')}`;
const startupSection = !s
  ? notRun('Start-up')
  : `## Start-up

Median of ${s.runs} starts each, alternating, under Xvfb; moments are read from the page through a probe
socket (the dev build's own, and the same protocol in the bare window). "Splash painted" is the
page's first contentful paint; "welcome rendered" is the first frame after the welcome screen
entered the document (under the splash); "welcome uncovered" is the first frame after the splash
left the document, which the page does on a fixed 2 s timer. The bare window is a GTK window with a
WebKitWebView showing the same embedded document with the same bridge script, answering the page's
two start-up questions and nothing else.${s.missed ? ` ${s.missed} start(s) were repeated because the probe came too late.` : ''}

${startupTable}
${section('startup')}`;

const results = `# Benchmark results

One run of \`bash bench/run.sh\` (${minutes.toFixed(1)} minutes). Medians; every ratio reads the same
way: **above 1.0 ours is better than its baseline, below 1.0 it is worse**. Times are wall-clock.

- Date: ${host.date}
- Machine: ${host.nproc} cores (\`nproc\`), ${host.model}, ${host.memory} memory
- OS: ${host.os}
- Load average (1, 5, 15 min) before: ${host.load}; after: ${loadAfter} — the machine is shared, so
  wall times carry noise; CPU times are steadier.
- Source: ${host.source}
- Build: \`build/bench\`, Release at -O2, development overrides on; ${host.tools}

The bundle: ${entryCount.toLocaleString('en-US')} entries (${bundles.entries.stored.toLocaleString('en-US')} Stored,
${bundles.entries.deflate.toLocaleString('en-US')} Deflate, ${bundles.entries.zstandard.toLocaleString('en-US')} Zstandard), ${mib(bundles.unpackedBytes)} unpacked: the launcher (40 MiB), a few large
resources (6–64 MiB) and small ones of 0.5–64 KiB, made by \`korvalis-bench-make-bundle\`.

## Goals

${goalsTable}
${section('goals')}
## Installation pipeline

A ${mib(bundleBytes)} bundle served by \`korvalis-dev-server\` over loopback HTTPS, ${pipeline.runs} runs
each, interleaved. The checked run's server announces the bundle's size, SHA-256 and minisign
signature (\`--announce-checks --signature\`), and the installer requires the signature by the key
made for the run. The pipeline's two fixed 500 ms pauses are product behaviour and are subtracted
for the ratio; "other" is start-up, the folder, the version query, the uninstaller copy and exit.
Download is from the request to the end of the "PK" test; the installation emitted
${p.progressEvents.toLocaleString('en-US')} progress events per run.

${pipelineTable}
${section('pipeline')}
## Unpacking alone

The product's unpacker is timed by its own clock after the bundle has been read into memory;
\`bsdtar\` and \`unzip\` read the archive file from a warm page cache. The floor
(\`korvalis-bench-floor\`) decodes every entry into memory first, untimed, and then times only
writing the same files to the same paths, on as many threads as the machine has cores (at least
two); "÷ floor" is a time over the floor's time, so 1.00 is the best possible. ${unpack.runs} runs each,
interleaved; the target folder is emptied and \`sync\`ed before each run.

${unpackTable}
${section('unpack')}
## Peak resident memory of the installation

From the same runs as the pipeline (GNU \`time\`, maximum resident set size).

${memoryTable}
${section('memory')}
## Executable sizes

The installer as built by the \`release\` preset, and the Windows cross build of
\`scripts/windows/build.sh\`; stripped copies are measured (\`strip\`, \`x86_64-w64-mingw32-strip\`).

${sizeTable}
${section('sizes')}
${eventSection}
${startupSection}`;

fs.writeFileSync(path.join(root, 'bench', 'RESULTS.md'), results);
log(`\nWrote bench/RESULTS.md (${minutes.toFixed(1)} minutes)`);

// The event path: 100,000 progress events from a worker into the page, through the real bridge
// and through a bare WebKitGTK view that delivers them one script call per event or all at once.
import { execFile } from 'node:child_process';
import path from 'node:path';
import { promisify } from 'node:util';
import { median } from './measure.mjs';

const run = promisify(execFile);

async function rounds(command, args, count) {
  const { stdout } = await run(command, args, { maxBuffer: 1 << 20, timeout: 600000 });
  const report = JSON.parse(stdout.trim().split('\n').at(-1));
  if (report.exception) throw new Error(`${path.basename(command)}: ${report.exception}`);
  for (const round of report.rounds) {
    if (round.received !== count || !round.inOrder) {
      throw new Error(`${path.basename(command)}: ${round.received} events, in order: ${round.inOrder}`);
    }
  }
  // The first round warms the page's JIT; it is left out.
  const ms = median(report.rounds.slice(1).map((round) => round.ms));
  return { ms, perSecond: (count / ms) * 1000, rounds: report.rounds.length - 1 };
}

export async function benchEvents({ buildDir, count, log }) {
  const bench = path.join(buildDir, 'bench');
  const bridge = await rounds(path.join(bench, 'korvalis-bench-events'), [String(count), '6'], count);
  log(`  events: real bridge ${bridge.ms.toFixed(0)} ms`);
  const oneCall = await rounds(path.join(bench, 'korvalis-bench-bare-webkit'), ['events', 'one-call', String(count), '6'], count);
  log(`  events: bare, one call ${oneCall.ms.toFixed(0)} ms`);
  // About 8 s a round on this machine: fewer rounds.
  const perEvent = await rounds(path.join(bench, 'korvalis-bench-bare-webkit'), ['events', 'per-event', String(count), '3'], count);
  log(`  events: bare, per event ${perEvent.ms.toFixed(0)} ms`);
  return { count, bridge, perEvent, oneCall };
}

// Times bursts of progress events sent by a native worker, from the request until the page's
// listener has seen the last one, and reports each round through one command.
const bridge = window.__KORVALIS__;
const report = { rounds: [] };

try {
  const { count, rounds } = await bridge.invoke('config');
  for (let round = 0; round < rounds; round += 1) {
    let received = 0;
    let inOrder = true;
    let finish;
    const done = new Promise((resolve) => {
      finish = resolve;
    });
    const unlistenProgress = await bridge.listen('install_progress', (value) => {
      if (value !== received) inOrder = false;
      received += 1;
    });
    const unlistenStatus = await bridge.listen('install_status', (value) => value === 'done' && finish());
    const start = performance.now();
    await bridge.invoke('burst', { count });
    await done;
    const ms = performance.now() - start;
    await unlistenProgress();
    await unlistenStatus();
    report.rounds.push({ ms, received, inOrder });
  }
} catch (error) {
  report.exception = String(error);
}
document.getElementById('state').textContent = 'done';
await bridge.invoke('report', report);

// Drives the real bridge from inside the page and reports what it saw through one command.
const bridge = window.__KORVALIS__;
const report = {};
const hostile = '"); window.__hijacked = true; ("\u2028</script><script>window.__hijacked=true</script>';

try {
  report.platform = bridge.platform;
  report.echo = await bridge.invoke('echo', { value: hostile, extra: [1, 2] });
  report.unknown = await bridge.invoke('Echo').then(
    () => 'resolved',
    (error) => error,
  );
  report.failure = await bridge.invoke('fail').then(
    () => 'resolved',
    (error) => error,
  );

  const progress = [];
  const statuses = [];
  const unlistenProgress = await bridge.listen('install_progress', (value) => progress.push(value));
  const unlistenStatus = await bridge.listen('install_status', (value) => statuses.push(value));
  const done = new Promise((resolve) => bridge.listen('install_status', (value) => value === 'last' && resolve()));
  await bridge.invoke('burst', { count: 5000, status: hostile });
  await done;
  await unlistenProgress();
  await unlistenStatus();
  report.progressCount = progress.length;
  report.progressInOrder = progress.every((value, index) => value === index);
  report.statuses = statuses;

  report.held = await bridge.invoke('hold');
  await bridge.invoke('release');

  const missing = await fetch('/assets/missing.js');
  report.missingStatus = missing.status;
  const page = await fetch('/index.html');
  report.pageType = page.headers.get('content-type');
} catch (error) {
  report.exception = String(error);
}
report.hijacked = window.__hijacked === true;
await bridge.invoke('report', report);

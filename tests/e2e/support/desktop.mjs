// Real input and screenshots on the X display: xdotool and ImageMagick's import.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';

const run = promisify(execFile);

export async function clickAt(windowId, { x, y }) {
  await run('xdotool', ['mousemove', '--window', String(windowId), String(x), String(y), 'click', '1']);
}

export async function typeText(windowId, text) {
  await run('xdotool', ['type', '--window', String(windowId), '--delay', '20', text]);
}

export async function windowGeometry(windowId) {
  const { stdout } = await run('xdotool', ['getwindowgeometry', '--shell', String(windowId)]);
  return Object.fromEntries(
    stdout
      .trim()
      .split('\n')
      .map((line) => line.split('='))
      .map(([key, value]) => [key, Number(value)]),
  );
}

export async function windowState(windowId) {
  const { stdout } = await run('xprop', ['-id', String(windowId), '_NET_WM_STATE', 'WM_STATE', '_MOTIF_WM_HINTS']);
  return stdout;
}

export async function screenshot(windowId, file) {
  await run('import', ['-window', String(windowId), file]);
}

// Press on (x, y) of the window, move by (dx, dy) and release, as a person drags.
export async function drag(windowId, { x, y }, { dx, dy }) {
  await run('xdotool', [
    'mousemove', '--window', String(windowId), String(x), String(y),
    'mousedown', '1', 'sleep', '0.3',
    'mousemove_relative', '--sync', String(Math.round(dx / 2)), String(Math.round(dy / 2)), 'sleep', '0.1',
    'mousemove_relative', '--sync', String(dx - Math.round(dx / 2)), String(dy - Math.round(dy / 2)), 'sleep', '0.3',
    'mouseup', '1',
  ]);
}

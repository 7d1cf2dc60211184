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

// Press on (x, y) of the window, move by (dx, dy) in small steps and release, as a person drags.
// Window managers take a move only from motion that follows their pointer grab, so the press is
// held a moment before the first step.
export async function drag(windowId, { x, y }, { dx, dy }, steps = 6) {
  const moves = [];
  for (let i = 1; i <= steps; i += 1) {
    const stepX = Math.round((dx * i) / steps) - Math.round((dx * (i - 1)) / steps);
    const stepY = Math.round((dy * i) / steps) - Math.round((dy * (i - 1)) / steps);
    moves.push('mousemove_relative', '--', String(stepX), String(stepY), 'sleep', '0.1');
  }
  await run('xdotool', [
    'mousemove', '--window', String(windowId), String(x), String(y),
    'mousedown', '1', 'sleep', '0.3',
    ...moves,
    'sleep', '0.3', 'mouseup', '1',
  ]);
}

// The visible windows of process `pid` other than `windowId`, e.g. its dialogs.
export async function otherWindows(pid, windowId) {
  const { stdout } = await run('xdotool', ['search', '--onlyvisible', '--pid', String(pid)]).catch(() => ({ stdout: '' }));
  return stdout
    .split('\n')
    .filter(Boolean)
    .map(Number)
    .filter((id) => id !== windowId);
}

// Window manager hints of a dialog: the window it is transient for and whether it is modal.
export async function dialogHints(windowId) {
  const { stdout } = await run('xprop', ['-id', String(windowId), 'WM_TRANSIENT_FOR', '_NET_WM_STATE']);
  const transient = /WM_TRANSIENT_FOR\(WINDOW\): window id # (0x[0-9a-f]+)/.exec(stdout);
  return { transientFor: transient ? Number(transient[1]) : null, modal: stdout.includes('_NET_WM_STATE_MODAL') };
}

export async function moveAndResize(windowId, { x, y, width, height }) {
  await run('xdotool', ['windowsize', String(windowId), String(width), String(height), 'windowmove', String(windowId), String(x), String(y)]);
}

// Real key input goes to the focused window, so the window is activated first.
export async function pressKey(windowId, key) {
  await run('xdotool', ['windowactivate', '--sync', String(windowId), 'key', key]);
}

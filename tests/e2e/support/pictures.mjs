// Checks a picture of the window with ImageMagick before anyone is told where it is: not blank, and
// showing the splash or the wizard as expected.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';

const run = promisify(execFile);

// Places that are white in one picture and dark in the other: the title strip's product word (the
// wizard's frame, covered by the splash) and the splash's own word in the middle of the window.
const kBrandWord = { x: 45, y: 8, width: 105, height: 20 };
const kSplashWord = { x: 300, y: 95, width: 254, height: 60 };
// Every screen of the wizard has white text (its heading at least) in the middle of the window.
const kScreenMiddle = { x: 203, y: 60, width: 448, height: 260 };
// A picture of either holds hundreds of shades (glows, text); a blank one a handful.
const kFewestColours = 64;

async function colourCount(file) {
  const { stdout } = await run('convert', [file, '-alpha', 'off', '-depth', '8', '-format', '%k', 'info:']);
  return Number(stdout.trim());
}

// The share of near-white pixels (every channel at least 200) in `box`.
async function whiteShare(file, { x, y, width, height }) {
  const { stdout } = await run('convert', [
    file, '-alpha', 'off', '-crop', `${width}x${height}+${x}+${y}`, '+repage',
    '-separate', '-evaluate-sequence', 'min', '-threshold', '78%', '-format', '%[fx:mean]', 'info:',
  ]);
  return Number(stdout.trim());
}

// [r, g, b] of one pixel.
export async function pixelAt(file, { x, y }) {
  const { stdout } = await run('convert', [file, '-alpha', 'off', '-crop', `1x1+${x}+${y}`, '-depth', '8', 'txt:-']);
  const match = /\(\s*(\d+),\s*(\d+),\s*(\d+)/.exec(stdout.split('\n')[1] ?? '');
  if (!match) throw new Error(`${file}: no pixel at ${x},${y}`);
  return match.slice(1, 4).map(Number);
}

// Throws unless `file` shows `kind` ("splash" or "wizard"): not blank, white where that one is, and for
// the wizard a screen in the middle.
export async function checkPicture(file, kind) {
  const colours = await colourCount(file);
  if (colours < kFewestColours) throw new Error(`${file} is blank (${colours} colours)`);
  const brand = await whiteShare(file, kBrandWord);
  const splashWord = await whiteShare(file, kSplashWord);
  const shown = brand > 0.02 ? 'wizard' : splashWord > 0.02 ? 'splash' : 'neither the splash nor the wizard';
  if (shown !== kind) throw new Error(`${file} shows ${shown}, not the ${kind}`);
  if (kind === 'wizard' && (await whiteShare(file, kScreenMiddle)) < 0.002) throw new Error(`${file} shows no screen`);
}

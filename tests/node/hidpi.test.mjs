// Quillnote on a 2x screen (QT_SCALE_FACTOR=2 on a 2560 x 1600 Xvfb of its
// own, with openbox): its window drawn from the 2x pictures is sharper than
// the 1x window scaled up (edge contrast, measured), and the phone road ends in
// a pasted letter of exactly 560 x 732 as on a 1x screen.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { binaryDir } from './lib/npm.mjs';
import { describePhoneFlow, run, tryRun, until } from './lib/phone_flow.mjs';

const quillnote = path.join(binaryDir, 'app', 'Quillnote');
// A display of our own, large enough for the doubled window.
const children = [];
before(async () => {
  let n = 120;
  while (fs.existsSync(`/tmp/.X11-unix/X${n}`) || fs.existsSync(`/tmp/.X${n}-lock`)) ++n;
  children.push(spawn('Xvfb', [`:${n}`, '-screen', '0', '2560x1600x24', '-nolisten', 'tcp'], { stdio: 'ignore' }));
  process.env.DISPLAY = `:${n}`;
  await until(() => tryRun('xdpyinfo', []) !== '', 'Xvfb');
  children.push(spawn('openbox', ['--sm-disable'], { stdio: 'ignore' }));
  await until(() => tryRun('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK']).includes('window'), 'openbox');
});
after(() => {
  for (const child of children.reverse()) child.kill();
});

// Root-mean-square difference between neighbouring pixels (grey, 0-255):
// blur lowers it, crisp edges raise it.
function edgeContrast(file) {
  const [w, h] = run('identify', ['-format', '%w %h', file]).split(' ').map(Number);
  const grey = execFileSync('convert', [file, '-colorspace', 'gray', '-depth', '8', 'gray:-'], { maxBuffer: 64 << 20 });
  let sum = 0;
  let count = 0;
  for (let y = 0; y + 1 < h; ++y) {
    for (let x = 0; x + 1 < w; ++x) {
      const p = grey[y * w + x];
      const dx = grey[y * w + x + 1] - p;
      const dy = grey[(y + 1) * w + x] - p;
      sum += dx * dx + dy * dy;
      count += 2;
    }
  }
  return Math.sqrt(sum / count);
}

describe('Quillnote on a 2x screen', () => {
  let tmp;
  before(() => {
    tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'qn-hidpi-'));
  });
  after(() => fs.rmSync(tmp, { recursive: true, force: true }));

  // The main window's client area at `scale`, as a PNG file.
  async function windowShot(scale) {
    const home = path.join(tmp, `home${scale}`);
    for (const sub of ['data/Vantor', 'config', 'run']) fs.mkdirSync(path.join(home, sub), { recursive: true, mode: 0o700 });
    fs.writeFileSync(path.join(home, 'data', 'Vantor', 'VantorPinyinQuillnote.xml'),
      '<?xml version="1.0" encoding="utf-8" ?>\n<config help="1" color="0" select="0" layout="horizontal">\n' +
      '    <window x="40" y="40" />\n</config>\n');
    const env = {
      ...process.env, XDG_DATA_HOME: path.join(home, 'data'), XDG_CONFIG_HOME: path.join(home, 'config'),
      XDG_RUNTIME_DIR: path.join(home, 'run'), ASAN_OPTIONS: 'detect_leaks=0', QT_SCALE_FACTOR: String(scale),
    };
    delete env.QT_QPA_PLATFORM;
    const app = spawn(quillnote, [], { env, stdio: 'ignore' });
    try {
      const wid = await until(() => tryRun('xdotool', ['search', '--onlyvisible', '--pid', String(app.pid), '--name', '墨笺']).split('\n')[0],
        'the main window');
      const geometry = run('xdotool', ['getwindowgeometry', '--shell', wid]);
      const [x, y, w, h] = ['X', 'Y', 'WIDTH', 'HEIGHT'].map((k) => Number(new RegExp(`${k}=(\\d+)`).exec(geometry)[1]));
      assert.deepEqual([w, h], [671 * scale, 479 * scale], 'the window keeps its layout, in screen pixels times the scale');
      const file = path.join(tmp, `window${scale}.png`);
      // Two equal shots in a row: the first paint is on the screen.
      await until(() => {
        run('import', ['-window', 'root', '-crop', `${w}x${h}+${x}+${y}`, '+repage', file]);
        const again = execFileSync('import', ['-window', 'root', '-crop', `${w}x${h}+${x}+${y}`, '+repage', 'png:-']);
        return fs.readFileSync(file).equals(again);
      }, 'a settled window');
      fs.copyFileSync(file, path.join(binaryDir, `hidpi-window${scale}.png`));
      return file;
    } finally {
      const quit = spawn(quillnote, ['--quit'], { env, stdio: 'ignore' });
      await new Promise((r) => quit.on('exit', r));
      await until(() => app.exitCode !== null, 'Quillnote to end', 20000).catch(() => app.kill('SIGKILL'));
    }
  }

  it('draws its window from the 2x pictures: sharper than the 1x window scaled up', async () => {
    const one = await windowShot(1);
    const two = await windowShot(2);
    const upscaled = path.join(tmp, 'window1-upscaled.png');
    run('convert', [one, '-filter', 'Triangle', '-resize', '200%', upscaled]);
    const sharp = edgeContrast(two);
    const blurred = edgeContrast(upscaled);
    console.log(`edge contrast: 2x window ${sharp.toFixed(2)}, 1x window scaled up ${blurred.toFixed(2)}, ratio ${(sharp / blurred).toFixed(2)}`);
    assert.ok(sharp >= 1.3 * blurred, `2x ${sharp.toFixed(2)} vs 1x scaled up ${blurred.toFixed(2)}`);
  });
});

describePhoneFlow('the phone road on a 2x screen', { quillnote, shotsName: 'hidpi-e2e', scale: 2 });

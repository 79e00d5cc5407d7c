// The phone link as a person uses it, shared by the tests of the built and of
// the installed program: Quillnote on the X display with no relay configured
// runs its own; a click on the cloud-input button shows the QR code; the code,
// read from a screenshot, opens the phone page in headless Chromium; a
// character written there lands in cell 0 of the desktop's letter, and
// "submit" pastes the letter into the focused client.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { launchChromium } from './chromium.mjs';
import { binaryDir } from './npm.mjs';
import { until as pollUntil } from './relay.mjs';

const display = process.env.DISPLAY;
const pasteTarget = path.join(binaryDir, 'tools', 'paste-target', 'paste-target');

// Client-area geometry of the main window.
const CLOUD_BUTTON = { x: 339 + 75, y: 418 + 19 };
const CANVAS = { x: 338, y: 51, w: 304, h: 304 };
// Cell 0 of a horizontal letter: paper (90, 74)-(138, 122) scaled by 280/560 and 365/732,
// inside the preview at (34, 51); kept clear of the caret on its left edge.
const CELL0 = { x: 34 + 48, y: 51 + 38, w: 20, h: 20 };

// The checks here start programs (xdotool, xprop): every 100 ms, for up to 30 s.
export const until = (check, what, ms = 30000) => pollUntil(check, what, ms, 100);

export const run = (cmd, args, opts = {}) => execFileSync(cmd, args, { encoding: 'utf8', ...opts }).trim();
// The command's output, or empty when it fails (its complaints are not shown).
export const tryRun = (cmd, args) => {
  try {
    return run(cmd, args, { stdio: ['ignore', 'pipe', 'ignore'] });
  } catch {
    return '';
  }
};

function screenSize() {
  const [w, h] = run('xdotool', ['getdisplaygeometry']).split(/\s+/).map(Number);
  return { w, h };
}

// The whole screen as raw RGB, plus the same picture as a PNG file when asked.
function screenshot(file) {
  if (file) run('import', ['-window', 'root', file]);
  const { w, h } = screenSize();
  const rgb = execFileSync('import', ['-window', 'root', '-depth', '8', 'rgb:-'], { maxBuffer: 64 << 20 });
  return { w, h, rgb };
}

// Pixels inside a rectangle of the window that became clearly darker since `before`
// (ink, including the grey edges of a glyph scaled down into the preview).
function darkened(before, after, origin, r) {
  let n = 0;
  for (let y = origin.y + r.y; y < origin.y + r.y + r.h; ++y) {
    for (let x = origin.x + r.x; x < origin.x + r.x + r.w; ++x) {
      const i = (y * after.w + x) * 3;
      const was = before.rgb[i] + before.rgb[i + 1] + before.rgb[i + 2];
      const now = after.rgb[i] + after.rgb[i + 1] + after.rgb[i + 2];
      if (was - now > 150) ++n;
    }
  }
  return n;
}

// The statistics the program recorded (AES-128-ECB, UTF-16LE lines).
export function stats(dataHome) {
  const file = path.join(dataHome, 'Vantor', 'VantorPinyin', 'ClientStat', 'External', 'Quillnote.dat');
  if (!fs.existsSync(file)) return '';
  const bytes = fs.readFileSync(file);
  const whole = bytes.subarray(0, bytes.length - (bytes.length % 16));
  const decipher = crypto.createDecipheriv('aes-128-ecb', Buffer.from('83C5A1D07E9F26ce'), null);
  decipher.setAutoPadding(false);
  return Buffer.concat([decipher.update(whole), decipher.final()]).toString('utf16le');
}

// What the QR code may carry: an IPv4 address of this machine, loopback only when there is no other.
function ownAddresses() {
  const all = Object.values(os.networkInterfaces()).flat().filter((a) => a.family === 'IPv4');
  const lan = all.filter((a) => !a.internal).map((a) => a.address);
  return lan.length ? lan : ['127.0.0.1'];
}

function lines(stream, sink) {
  let buffer = '';
  stream.on('data', (d) => {
    buffer += d.toString();
    let nl;
    while ((nl = buffer.indexOf('\n')) >= 0) {
      sink.push(buffer.slice(0, nl));
      buffer = buffer.slice(nl + 1);
    }
  });
}

// A home for the program under `tmp` (its data, config and runtime folders, the
// help already seen) and the environment that points the program there.
export function quillnoteHome(tmp, extraEnv = {}) {
  for (const sub of ['data/Vantor', 'config', 'run']) fs.mkdirSync(path.join(tmp, sub), { recursive: true, mode: 0o700 });
  // Seen the help already, so the window opens without its overlay.
  fs.writeFileSync(path.join(tmp, 'data', 'Vantor', 'VantorPinyinQuillnote.xml'),
    // A dark brown ink (0x00102030), which the phone page draws in too.
    '<?xml version="1.0" encoding="utf-8" ?>\n<config help="1" color="1056816" select="0" layout="horizontal">\n' +
    '    <window x="2147483647" y="2147483647" />\n</config>\n');
  const env = {
    ...process.env,
    XDG_DATA_HOME: path.join(tmp, 'data'),
    XDG_CONFIG_HOME: path.join(tmp, 'config'),
    XDG_RUNTIME_DIR: path.join(tmp, 'run'),
    ASAN_OPTIONS: 'detect_leaks=0',
    ...extraEnv,
  };
  delete env.QT_QPA_PLATFORM;
  return env;
}

// Starts the program and waits for its main window to be placed:
// { app, wid, origin, log } (log: its output lines).
export async function startQuillnote(quillnote, env) {
  const log = [];
  const app = spawn(quillnote, [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  lines(app.stdout, log);
  lines(app.stderr, log);
  const wid = await until(() => tryRun('xdotool', ['search', '--onlyvisible', '--pid', String(app.pid), '--name', '墨笺']).split('\n')[0],
    'the main window');
  const origin = await until(() => {
    const out = run('xdotool', ['getwindowgeometry', '--shell', wid]);
    const g = { x: Number(/X=(-?\d+)/.exec(out)[1]), y: Number(/Y=(-?\d+)/.exec(out)[1]) };
    return g.x >= 0 && g.y >= 0 && g;
  }, 'the window placed');
  return { app, wid, origin, log };
}

// Clicks cloud input and reads the scan dialog's QR code from the screen (the
// last screenshot stays in `shotFile`); the phone page's URL it carries.
export async function scanCode(wid, shotFile, scale = 1) {
  run('xdotool', ['mousemove', '--window', wid, String(CLOUD_BUTTON.x * scale), String(CLOUD_BUTTON.y * scale), 'click', '1']);
  const url = await until(() => {
    screenshot(shotFile);
    const text = tryRun('zbarimg', ['--nodbus', '--quiet', '--raw', shotFile]);
    return text.includes('/imetools/letter/index.html?g=') && text.split('\n')[0];
  }, 'a QR code on the screen', 60000);
  // The pointer leaves the button, so the device pop-up of cloud input stays away.
  run('xdotool', ['mousemove', '0', '0']);
  return url;
}

// Whether a QR code is on the screen (`shotFile` takes the screenshot).
export function codeShown(shotFile) {
  screenshot(shotFile);
  return tryRun('zbarimg', ['--nodbus', '--quiet', '--raw', shotFile]) !== '';
}

// The whole road for the program at `quillnote`; screenshots go to build/<shotsName>.
// `whileRunning(pid)` runs once the main window shows, `afterQuit()` once the program has ended.
// `scale`: the program runs with QT_SCALE_FACTOR=scale (window points become scale screen pixels).
export function describePhoneFlow(title, { quillnote, shotsName, skip, whileRunning, afterQuit, scale = 1 }) {
const at = (r) => Object.fromEntries(Object.entries(r).map(([k, v]) => [k, v * scale]));
const shots = path.join(binaryDir, shotsName);
describe(title, { skip: skip || (!display && 'needs an X display (./dev test provides one)') }, () => {
  let tmp;
  let env;
  let app;
  let target;
  let browser;
  const targetLines = [];

  before(async () => {
    assert.ok(fs.existsSync(quillnote), quillnote);
    assert.ok(!fs.existsSync(`${quillnote}.ini`), 'no endpoints file beside the program: the in-process relay is used');
    fs.mkdirSync(shots, { recursive: true });
    tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'qn-phone-e2e-'));
    env = quillnoteHome(tmp, scale !== 1 ? { QT_SCALE_FACTOR: String(scale) } : {});
    browser = await launchChromium();
  });

  after(async () => {
    await browser?.close();
    if (app && app.exitCode === null) {
      const quit = spawn(quillnote, ['--quit'], { env, stdio: 'ignore' });
      await new Promise((r) => quit.on('exit', r));
      await until(() => app.exitCode !== null, 'Quillnote to quit', 20000).catch(() => app.kill('SIGKILL'));
    }
    target?.kill();
    if (afterQuit && app) await afterQuit();
    if (tmp) fs.rmSync(tmp, { recursive: true, force: true });
  });

  it('pairs by QR code, writes into cell 0 and pastes on submit', async () => {
    const started = await startQuillnote(quillnote, env);
    app = started.app;
    const { wid, origin } = started;
    const before = screenshot(path.join(shots, '1-main-window.png'));
    if (whileRunning) whileRunning(app.pid);

    // Cloud input: the scan dialog with the QR code of the phone page.
    const url = await scanCode(wid, path.join(shots, '2-scan-dialog.png'), scale);
    const qr = new URL(url);
    assert.equal(qr.protocol, 'http:');
    assert.ok(ownAddresses().includes(qr.hostname), `the code carries this machine's address (${qr.hostname})`);
    assert.ok(Number(qr.port) > 0);
    assert.match(qr.searchParams.get('g'), /^[0-9A-Za-z_-]+$/);

    // The phone opens it (through loopback: the test talks to this machine only).
    const page = await browser.newPage({ viewport: { width: 390, height: 844 }, deviceScaleFactor: 2, hasTouch: true });
    qr.hostname = '127.0.0.1';
    await page.goto(qr.href);
    await page.waitForSelector('#status.online', { timeout: 30000 });
    await until(() => stats(env.XDG_DATA_HOME).includes('Status=ModeStat Cloud=True'), 'cloud input on');
    await until(async () => (await page.evaluate(() => document.body.style.getPropertyValue('--ink'))) === '#302010',
      'the desktop\'s ink colour on the phone');
    await until(() => !codeShown(path.join(tmp, 'closed.png')), 'the scan dialog to close');

    // A character on the pad: the canvas, in link mode, shows it before it is committed.
    const box = await page.locator('#pad').boundingBox();
    const canvasBefore = screenshot();
    const strokes = [
      [[0.2, 0.3], [0.8, 0.3]],
      [[0.5, 0.1], [0.5, 0.9]],
      [[0.2, 0.7], [0.8, 0.7]],
    ];
    for (const stroke of strokes) {
      const [first, ...rest] = stroke;
      await page.mouse.move(box.x + first[0] * box.width, box.y + first[1] * box.height);
      await page.mouse.down();
      for (const [x, y] of rest) await page.mouse.move(box.x + x * box.width, box.y + y * box.height, { steps: 12 });
      await page.mouse.up();
    }
    await until(() => darkened(canvasBefore, screenshot(), origin, at(CANVAS)) > 500, 'the ink on the desktop canvas');
    screenshot(path.join(shots, '3-canvas-ink.png'));
    await page.click('#select');
    try {
      await until(() => darkened(before, screenshot(), origin, at(CELL0)) > 15, 'the character in cell 0');
    } finally {
      screenshot(path.join(shots, '4-letter-cell0.png'));
    }

    // "submit" from the phone pastes the letter into the focused client.
    target = spawn(pasteTarget, [path.join(tmp, 'pasted.png')], { env, stdio: ['ignore', 'pipe', 'inherit'] });
    lines(target.stdout, targetLines);
    await until(() => targetLines.includes('focus-in'), 'the paste target to take the focus');
    await page.click('#key-submit');
    await until(() => targetLines.find((l) => l.startsWith('pasted')), 'the paste', 30000);
    assert.ok(targetLines.includes('pasted 560x732'), targetLines.join('\n'));
    fs.copyFileSync(path.join(tmp, 'pasted.png'), path.join(shots, '6-pasted-letter.png'));
    screenshot(path.join(shots, '5-pasted.png'));
    await page.close();
  });
});
}

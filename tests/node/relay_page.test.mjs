// The phone page served by our relay, in headless Chromium, writing to a
// desktop played by socket.io-client 0.9.16.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { launchChromium } from './lib/chromium.mjs';
import { binaryDir } from './lib/npm.mjs';
import { sioClient, startRelay, until } from './lib/relay.mjs';

let relay;
let browser;
before(async () => {
  relay = await startRelay();
  browser = await launchChromium();
});
after(async () => {
  await browser?.close();
  assert.equal(await relay?.stop(), 0);
});

const requests = (desktop) => desktop.events.filter((e) => e.name === 'msg').map((e) => e.args[0]);

// Opens the page (made by `makePage`) for a fresh room; resolves once the desktop hears the phone.
async function openRoom(makePage) {
  const desktop = sioClient(relay.url);
  await desktop.connected();
  desktop.socket.emit('create', desktop.sid, null);
  const page = await makePage();
  await page.goto(`${relay.url}/imetools/letter/index.html?g=${desktop.sid}`);
  await until(() => desktop.events.find((e) => e.name === 'notify' && e.args[0].online === true), 'guest_status online');
  await page.waitForSelector('#status.online');
  const box = await page.locator('#pad').boundingBox();
  return { desktop, page, box };
}

// At phone size, driven by the mouse.
const openPage = () => openRoom(() => browser.newPage({ viewport: { width: 390, height: 844 }, deviceScaleFactor: 2, hasTouch: true }));

async function drawStroke(page, box, points) {
  const [first, ...rest] = points;
  await page.mouse.move(box.x + first[0], box.y + first[1]);
  await page.mouse.down();
  for (const [x, y] of rest) await page.mouse.move(box.x + x, box.y + y, { steps: 4 });
  await page.mouse.up();
}

describe('phone page', () => {
  it('sends every stroke as penwork in pad coordinates, then select by button', async () => {
    const { desktop, page, box } = await openPage();
    const size = Math.round(box.width);
    assert.equal(Math.round(box.height), size, 'the pad is square');
    assert.ok(size >= 300, `pad fills a phone screen (${size})`);

    await drawStroke(page, box, [[40, 50], [200, 60], [260, 220]]);
    const first = await until(() => requests(desktop)[0], 'first penwork');
    assert.equal(first.type, 'penwork');
    assert.equal(first.width, size);
    assert.equal(first.height, size);
    assert.equal(first.strokes.length, first.intervals.length * 2);
    assert.deepEqual(first.strokes.slice(0, 2), [40, 50]);
    assert.deepEqual(first.strokes.slice(-4), [260, 220, -1, 0]);
    assert.ok(first.strokes.length / 2 >= 4, 'intermediate samples are kept');
    assert.ok(first.intervals.every((t) => Number.isInteger(t) && t >= 0));

    await drawStroke(page, box, [[100, 30], [100, 280]]);
    const second = await until(() => requests(desktop)[1], 'second penwork');
    const markers = second.strokes.filter((v, i) => i % 2 === 0 && v === -1 && second.strokes[i + 1] === 0).length;
    assert.equal(markers, 2, 'the second penwork carries both strokes');
    assert.deepEqual(second.strokes.slice(0, first.strokes.length), first.strokes);
    assert.deepEqual(second.strokes.slice(first.strokes.length, first.strokes.length + 2), [100, 30]);
    assert.deepEqual(second.strokes.slice(-4), [100, 280, -1, 0]);

    await page.screenshot({ path: path.join(binaryDir, 'relay-page-phone.png') });
    await page.click('#select');
    await until(() => requests(desktop).length === 3, 'select');
    assert.deepEqual(requests(desktop)[2], { type: 'select' });
    await page.close();
    desktop.close();
  });

  it('commits by itself after a pause and sends the keys', async () => {
    const { desktop, page, box } = await openPage();
    await drawStroke(page, box, [[60, 60], [120, 90]]);
    await until(() => requests(desktop).length === 1, 'penwork');
    const penworkAt = Date.now();
    await until(() => requests(desktop).length === 2, 'automatic select', 5000);
    assert.deepEqual(requests(desktop)[1], { type: 'select' });
    assert.ok(Date.now() - penworkAt >= 1000, 'select waits for the pause');

    const keys = [['#key-space', 'space'], ['#key-enter', 'enter'], ['#key-backspace', 'backspace'], ['#key-submit', 'submit']];
    for (const [selector] of keys) await page.click(selector);
    await until(() => requests(desktop).length === 6, 'four keys');
    assert.deepEqual(requests(desktop).slice(2), keys.map(([, value]) => ({ type: 'commit', value })));

    // A key pressed with a pending character commits it first.
    await drawStroke(page, box, [[200, 200], [220, 260]]);
    await until(() => requests(desktop).length === 7, 'penwork before key');
    await page.click('#key-space');
    await until(() => requests(desktop).length === 9, 'select and space');
    assert.deepEqual(requests(desktop).slice(7), [{ type: 'select' }, { type: 'commit', value: 'space' }]);
    await page.close();
    desktop.close();
  });

  it('shows the state when the room is unknown or the desktop leaves', async () => {
    const page = await browser.newPage({ viewport: { width: 390, height: 844 } });
    await page.goto(`${relay.url}/imetools/letter/index.html?g=NoSuchRoom_0123456789abcd`);
    await page.waitForSelector('body[data-state="no_room"]');
    assert.match(await page.textContent('#status'), /失效/);
    await page.close();

    const { desktop, page: linked } = await openPage();
    desktop.close();
    await linked.waitForSelector('body[data-state="dismissed"]');
    assert.ok(await linked.isDisabled('#key-space'));
    await linked.close();
  });
});

// ---- a phone's finger ---------------------------------------------------------

// Real touch input through CDP (Playwright's touchscreen only taps).
async function touchScreen(page) {
  const cdp = await page.context().newCDPSession(page);
  const send = (type, points) => cdp.send('Input.dispatchTouchEvent', { type, touchPoints: points.map(([x, y]) => ({ x, y, id: 1 })) });
  return {
    // A stroke that ends while the finger still moves: no pause before it lifts.
    async flick(box, [x0, y0], [x1, y1]) {
      await send('touchStart', [[box.x + x0, box.y + y0]]);
      for (let i = 1; i <= 10; i++) {
        await send('touchMove', [[box.x + x0 + ((x1 - x0) * i) / 10, box.y + y0 + ((y1 - y0) * i) / 10]]);
      }
      await send('touchEnd', []);
    },
    async tap(locator) {
      const b = await locator.boundingBox();
      await send('touchStart', [[b.x + b.width / 2, b.y + b.height / 2]]);
      await send('touchEnd', []);
    },
  };
}

// A phone's browser, driven by touch.
async function openPhone(viewport = { width: 390, height: 844 }) {
  const context = await browser.newContext({ viewport, deviceScaleFactor: 2, hasTouch: true, isMobile: true });
  const { desktop, page, box } = await openRoom(() => context.newPage());
  const close = async () => {
    await context.close();
    desktop.close();
  };
  return { desktop, page, box, finger: await touchScreen(page), close };
}

// Ink on the pad's ink layer: how many pixels, and their mean colour.
const inkOnPad = (page) => page.evaluate(() => {
  const c = document.getElementById('ink');
  const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
  let n = 0;
  const sum = [0, 0, 0];
  for (let i = 0; i < d.length; i += 4) {
    if (d[i + 3] < 200) continue;
    ++n;
    for (let k = 0; k < 3; ++k) sum[k] += d[i + k];
  }
  return { n, rgb: sum.map((v) => (n ? Math.round(v / n) : 0)) };
});

// Raw RGB of a PNG, through ImageMagick.
function rgbOf(png) {
  return execFileSync('convert', ['png:-', '-depth', '8', 'rgb:-'], { input: png, maxBuffer: 64 << 20 });
}

describe('phone page under a finger', () => {
  it('acts on a key tapped right after strokes that end in motion', async () => {
    const { desktop, page, box, finger, close } = await openPhone();
    await finger.flick(box, [40, 60], [260, 70]);
    await finger.flick(box, [150, 30], [160, 280]);
    await until(() => requests(desktop).length === 2, 'two penworks');
    await finger.tap(page.locator('#key-backspace'));
    await until(() => requests(desktop).length === 3, 'the backspace of the first tap');
    assert.deepEqual(requests(desktop)[2], { type: 'commit', value: 'backspace' });
    assert.equal((await inkOnPad(page)).n, 0, 'the pad is empty again');

    await finger.flick(box, [60, 200], [250, 180]);
    await until(() => requests(desktop).length === 4, 'penwork');
    await finger.tap(page.locator('#key-submit'));
    await until(() => requests(desktop).length === 6, 'select and submit of one tap');
    assert.deepEqual(requests(desktop).slice(4), [{ type: 'select' }, { type: 'commit', value: 'submit' }]);
    await page.waitForSelector('#toast:not([hidden])');
    assert.match(await page.textContent('#toast'), /已发送/);

    // Nothing more arrives: no key acted twice (the tap's click, if any, is not a second key).
    await new Promise((r) => setTimeout(r, 300));
    assert.equal(requests(desktop).length, 6);
    await close();
  });

  for (const viewport of [{ width: 390, height: 844 }, { width: 320, height: 568 }, { width: 844, height: 390 }]) {
    it(`lays out pad and keys at ${viewport.width} x ${viewport.height}`, async () => {
      const { page, box, close } = await openPhone(viewport);
      await page.screenshot({ path: path.join(binaryDir, `relay-page-${viewport.width}x${viewport.height}.png`) });
      assert.equal(Math.round(box.width), Math.round(box.height), 'square pad');
      assert.ok(box.y + box.height <= viewport.height && box.x + box.width <= viewport.width, 'the pad is on the screen');
      const landscape = viewport.width > viewport.height;
      const keys = await page.$$eval('button', (buttons) => buttons.map((b) => {
        const r = b.getBoundingClientRect();
        const range = document.createRange();
        range.selectNodeContents(b);
        const lines = new Set([...range.getClientRects()].map((l) => Math.round(l.top))).size;
        return { text: b.textContent, x: r.x, y: r.y, w: r.width, h: r.height, lines, fits: b.scrollWidth <= b.clientWidth };
      }));
      for (const k of keys) {
        assert.equal(k.lines, 1, `"${k.text}" on one line`);
        assert.ok(k.fits, `"${k.text}" fits its key`);
        assert.ok(k.y + k.h <= viewport.height, `"${k.text}" on the screen`);
      }
      if (landscape) {
        assert.ok(box.height >= viewport.height * 0.75, `the pad uses the height (${box.height})`);
        for (const k of keys) assert.ok(k.x >= box.x + box.width, `"${k.text}" beside the pad`);
      } else {
        assert.ok(box.width >= viewport.width - 40, `the pad uses the width (${box.width})`);
      }
      await close();
    });
  }

  it('keeps the hint readable over the grid', async () => {
    const { page, close } = await openPhone();
    const hint = await page.evaluate(() => {
      const range = document.createRange();
      range.selectNodeContents(document.getElementById('hint'));
      const r = range.getBoundingClientRect();
      return { x: r.x, y: r.y, width: r.width, height: r.height };
    });
    const shot = await page.screenshot({ clip: hint });
    const rgb = rgbOf(shot);
    // The dashed centre line (#ddc0a0) must not run through the text.
    let crossing = 0;
    for (let i = 0; i < rgb.length; i += 3) {
      if (Math.abs(rgb[i] - 0xdd) + Math.abs(rgb[i + 1] - 0xc0) + Math.abs(rgb[i + 2] - 0xa0) < 12) ++crossing;
    }
    assert.equal(crossing, 0, 'grid line pixels inside the hint');
    await close();
  });

  it('draws in the desktop\'s ink colour, black until told', async () => {
    const { desktop, page, box, finger, close } = await openPhone();
    await finger.flick(box, [40, 60], [260, 90]);
    await until(async () => (await inkOnPad(page)).n > 0, 'ink');
    const black = await inkOnPad(page);
    assert.ok(black.rgb.every((v) => v < 60), `black ink first (${black.rgb})`);
    desktop.socket.emit('ink', desktop.sid, '#c02010');
    await until(async () => {
      const { rgb } = await inkOnPad(page);
      return rgb[0] > 150 && rgb[1] < 80 && rgb[2] < 60;
    }, 'the ink redrawn in the new colour');
    // A page that joins later hears the colour at once.
    const second = await browser.newPage({ viewport: { width: 390, height: 844 } });
    desktop.socket.emit('dismiss_guest', desktop.sid);
    await page.waitForSelector('body[data-state="dismissed"]');
    await second.goto(`${relay.url}/imetools/letter/index.html?g=${desktop.sid}`);
    await second.waitForSelector('#status.online');
    await until(async () => (await second.evaluate(() => document.body.style.getPropertyValue('--ink'))) === '#c02010',
      'the colour on the new page', 10000);
    await second.close();
    await close();
  });

  it('shows a refused phone that it is not connected and takes no ink', async () => {
    const { desktop, close } = await openPhone();
    const context = await browser.newContext({ viewport: { width: 390, height: 844 }, deviceScaleFactor: 2, hasTouch: true, isMobile: true });
    const page = await context.newPage();
    await page.goto(`${relay.url}/imetools/letter/index.html?g=${desktop.sid}`);
    await page.waitForSelector('body[data-state="busy"]');
    await page.screenshot({ path: path.join(binaryDir, 'relay-page-refused.png') });
    assert.ok(await page.isVisible('#veil'), 'the pad says it is not connected');
    assert.match(await page.textContent('#veil'), /更换设备/);
    assert.doesNotMatch(await page.textContent('body'), /更换手机/);
    const finger = await touchScreen(page);
    const box = await page.locator('#pad').boundingBox();
    await finger.flick(box, [40, 60], [260, 90]);
    assert.equal((await inkOnPad(page)).n, 0, 'no ink drawn');
    assert.ok(!(await page.evaluate(() => document.getElementById('pad').classList.contains('written'))));
    await context.close();
    await close();
  });
});

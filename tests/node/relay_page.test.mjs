// The phone page served by our relay, in headless Chromium, writing to a
// desktop played by socket.io-client 0.9.16.
import assert from 'node:assert/strict';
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

// Opens the page for a fresh room at phone size; resolves once the desktop hears the phone.
async function openPage() {
  const desktop = sioClient(relay.url);
  await desktop.connected();
  desktop.socket.emit('create', desktop.sid, null);
  const page = await browser.newPage({ viewport: { width: 390, height: 844 }, deviceScaleFactor: 2, hasTouch: true });
  await page.goto(`${relay.url}/imetools/letter/index.html?g=${desktop.sid}`);
  await until(() => desktop.events.find((e) => e.name === 'notify' && e.args[0].online === true), 'guest_status online');
  await page.waitForSelector('#status.online');
  const box = await page.locator('#pad').boundingBox();
  return { desktop, page, box };
}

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

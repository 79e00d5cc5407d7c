// Our relay with real socket.io-client 0.9.16 peers playing desktop and phone.
import assert from 'node:assert/strict';
import http from 'node:http';
import { after, before, describe, it } from 'node:test';
import { requireNpm } from './lib/npm.mjs';
import { desktopAndPhone, sioClient, startRelay, until } from './lib/relay.mjs';

let relay;
before(async () => { relay = await startRelay(); });
after(async () => { assert.equal(await relay.stop(), 0); });

const names = (client) => client.events.map((e) => e.name);
const guestStatus = (client) => client.events
  .filter((e) => e.name === 'notify' && e.args[0].type === 'guest_status')
  .map((e) => e.args[0].online);

describe('relay rooms with socket.io-client peers', () => {
  it('answers the handshake with a long random sid and websocket only', async () => {
    const bodies = [];
    for (let i = 0; i < 2; i++) {
      bodies.push(await new Promise((resolve, reject) => {
        const req = http.request(`${relay.url}/socket.io/1/`, { method: 'POST', headers: { 'Content-Length': 0 } }, (res) => {
          let body = '';
          res.on('data', (d) => { body += d; });
          res.on('end', () => resolve({ status: res.statusCode, body }));
        });
        req.on('error', reject);
        req.end();
      }));
    }
    for (const { status, body } of bodies) {
      assert.equal(status, 200);
      assert.match(body, /^[0-9a-zA-Z_-]{24}:60:60:websocket$/);
    }
    assert.notEqual(bodies[0].body, bodies[1].body);
  });

  it('creates a room, joins a phone and forwards its requests in order', async () => {
    const { desktop, phone } = await desktopAndPhone(relay.url);
    assert.deepEqual(guestStatus(desktop), [true]);
    const sent = [];
    for (let i = 0; i < 100; i++) {
      const req = i % 3 === 0 ? { type: 'select' }
        : i % 3 === 1 ? { type: 'commit', value: 'space' }
          : { type: 'penwork', width: 300, height: 300, strokes: [i, i + 1, -1, 0], intervals: [0, 0] };
      sent.push(req);
      phone.socket.emit('msg', req);
    }
    await until(() => desktop.events.filter((e) => e.name === 'msg').length === 100, '100 requests');
    assert.deepEqual(desktop.events.filter((e) => e.name === 'msg').map((e) => e.args[0]), sent);
    phone.close();
    await until(() => guestStatus(desktop).length === 2, 'guest_status false');
    assert.deepEqual(guestStatus(desktop), [true, false]);
    desktop.close();
  });

  it('drops requests a phone may not send and keeps forwarding the good ones', async () => {
    const { desktop, phone } = await desktopAndPhone(relay.url);
    phone.socket.emit('msg', { type: 'guest_status', online: false });
    phone.socket.emit('msg', { type: 'penwork', width: 300, height: 300, strokes: [1, 2, 3], intervals: [0] });
    phone.socket.emit('msg', { type: 'commit', value: 'format c:' });
    phone.socket.emit('msg', 'select');
    phone.socket.emit('msg', { type: 'commit', value: 'enter', extra: 'x' });
    await until(() => desktop.events.some((e) => e.name === 'msg'), 'the good request');
    assert.deepEqual(desktop.events.filter((e) => e.name === 'msg').map((e) => e.args[0]), [{ type: 'commit', value: 'enter' }]);
    assert.deepEqual(guestStatus(desktop), [true]);
    phone.close();
    desktop.close();
  });

  it('dismiss_guest drops the phone and frees the room for another', async () => {
    const { desktop, phone, room } = await desktopAndPhone(relay.url);
    desktop.socket.emit('dismiss_guest', room);
    await until(() => phone.events.find((e) => e.name === 'dismissed'), 'dismissed');
    await until(() => phone.disconnected, 'phone disconnected');
    assert.deepEqual(phone.events.find((e) => e.name === 'dismissed').args, ['guest']);
    const next = sioClient(relay.url);
    await next.connected();
    next.socket.emit('join', room);
    await until(() => next.events.find((e) => e.name === 'joined'), 'second phone joined');
    next.socket.emit('msg', { type: 'select' });
    await until(() => desktop.events.some((e) => e.name === 'msg'), 'request of the second phone');
    next.close();
    desktop.close();
  });

  it('dismiss ends the room: its phone is told and later joins are refused', async () => {
    const { desktop, phone, room } = await desktopAndPhone(relay.url);
    desktop.socket.emit('dismiss', room);
    await until(() => phone.disconnected, 'phone disconnected');
    assert.deepEqual(phone.events.find((e) => e.name === 'dismissed').args, ['room']);
    const late = sioClient(relay.url);
    await late.connected();
    late.socket.emit('join', room);
    await until(() => late.events.find((e) => e.name === 'refused'), 'refused');
    assert.deepEqual(late.events.find((e) => e.name === 'refused').args, ['no_room']);
    late.close();
    desktop.close();
  });

  it('a desktop that leaves ends its room and tells the phone', async () => {
    const { desktop, phone } = await desktopAndPhone(relay.url);
    desktop.close();
    await until(() => phone.disconnected, 'phone disconnected');
    assert.deepEqual(phone.events.find((e) => e.name === 'dismissed').args, ['room']);
  });

  it('refuses a second phone, an unknown room and a foreign creator', async () => {
    const { desktop, phone, room } = await desktopAndPhone(relay.url);
    const cases = [
      { what: 'second phone', act: (c) => c.socket.emit('join', room), reason: 'busy' },
      { what: 'unknown room', act: (c) => c.socket.emit('join', 'NoSuchRoom_0123456789abcd'), reason: 'no_room' },
      { what: 'foreign create', act: (c) => c.socket.emit('create', room, null), reason: 'room' },
    ];
    for (const { what, act, reason } of cases) {
      const other = sioClient(relay.url);
      await other.connected();
      act(other);
      await until(() => other.events.find((e) => e.name === 'refused'), what);
      assert.deepEqual(other.events.find((e) => e.name === 'refused').args, [reason], what);
      other.close();
    }
    // Another desktop may neither dismiss the guest nor end the room.
    const intruder = sioClient(relay.url);
    await intruder.connected();
    intruder.socket.emit('create', intruder.sid, null);
    intruder.socket.emit('dismiss_guest', room);
    intruder.socket.emit('dismiss', room);
    phone.socket.emit('msg', { type: 'select' });
    await until(() => desktop.events.some((e) => e.name === 'msg'), 'request after the intruder');
    assert.ok(!phone.disconnected);
    assert.ok(!phone.events.some((e) => e.name === 'dismissed'));
    // The phone may not hop into the intruder's room either.
    phone.socket.emit('join', intruder.sid);
    await until(() => phone.events.find((e) => e.name === 'refused'), 'phone refused');
    intruder.close();
    phone.close();
    desktop.close();
  });

  it('refuses a websocket for an unknown session id', async () => {
    const status = await new Promise((resolve, reject) => {
      const req = http.request(`${relay.url}/socket.io/1/websocket/unknownSid123`, {
        headers: {
          Connection: 'Upgrade', Upgrade: 'websocket', 'Sec-WebSocket-Version': '13',
          'Sec-WebSocket-Key': 'dGhlIHNhbXBsZSBub25jZQ==',
        },
      });
      req.on('response', (res) => { res.resume(); resolve(res.statusCode); });
      req.on('upgrade', () => resolve(101));
      req.on('error', reject);
      req.end();
    });
    assert.equal(status, 403);
  });

  it('drops garbage with a log line and closes a connection whose frame is over its role\'s limit', async () => {
    const WebSocket = requireNpm('ws');
    const sid = (await (await fetch(`${relay.url}/socket.io/1/`, { method: 'POST' })).text()).split(':')[0];
    const ws = new WebSocket(`ws://127.0.0.1:${relay.port}/socket.io/1/websocket/${sid}`);
    const frames = [];
    let closed = false;
    ws.on('message', (m) => frames.push(String(m)));
    ws.on('close', () => { closed = true; });
    await new Promise((resolve, reject) => { ws.on('open', resolve); ws.on('error', reject); });
    for (const junk of ['garbage', '5::/navi:{"name":', '5::/navi:' + '['.repeat(4000), '\u0000\uffff']) ws.send(junk);
    ws.send('1::/navi');
    await until(() => frames.includes('1::/navi'), 'the connection still answers');
    await until(() => relay.log.filter((l) => l.includes('dropped')).length >= 4, 'log lines for the junk');
    // Before it has a room a connection sends only small packets.
    ws.send('x'.repeat(4097));
    await until(() => closed, 'close after the oversized frame');
    assert.ok(relay.log.some((l) => l.includes('over 4096 bytes')));
  });
});

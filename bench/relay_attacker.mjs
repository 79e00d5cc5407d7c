// One attacker of the relay benchmark, run in its own process so that its
// work does not slow the measured pair: keeps one kind of attack going until
// it is killed.   node relay_attacker.mjs KIND PORT
import { frame, handshake, rawPair, rawPeer } from '../tests/node/lib/rawpeer.mjs';

const [kind, portText] = process.argv.slice(2);
const port = Number(portText);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const from = (i) => `127.0.0.${2 + i}`;

// Keeps n peers made by make() alive, replacing the ones the relay closes.
async function keep(n, make, act) {
  const peers = [];
  for (;;) {
    for (let i = 0; i < n; i++) {
      if (!peers[i] || peers[i].closed) peers[i] = await make(i).catch(() => null) || { closed: true };
    }
    for (const p of peers) if (!p.closed && act) act(p);
    await sleep(5);
  }
}

const attacks = {
  // Websocket pings without end, never reading the pongs.
  ping: () => {
    const burst = Buffer.concat(Array(1000).fill(frame(9, '')));
    return keep(20, () => rawPeer(port, { localAddress: from(0), read: false }), (p) => {
      if (p.socket.writableLength < (256 << 10)) p.write(burst);
    });
  },
  // Handshakes that never open a websocket.
  handshake: async () => {
    for (;;) await Promise.all(Array.from({ length: 400 }, () => handshake(port, { localAddress: from(1) })));
  },
  // As many held websockets as the relay will take, sending only heartbeats.
  descriptors: async () => {
    const held = [];
    for (let round = 0; ; round++) {
      const tries = [];
      for (let a = 0; a < 4; a++) for (let i = 0; i < (round ? 50 : 300); i++) tries.push(rawPeer(port, { localAddress: from(2 + a) }).catch(() => null));
      for (const p of await Promise.all(tries)) if (p) held.push(p);
      for (const p of held) if (!p.closed) p.send('2::');
      await sleep(200);
    }
  },
  // Rooms of its own, whose desktop and phone send big events of unknown names.
  bigframes: () => {
    const desktopJunk = frame(1, `5::/navi:{"name":"navi_junk","args":["${'x'.repeat(1000000)}"]}`);
    const phoneJunk = frame(1, `5::/navi:{"name":"navi_junk","args":["${'y'.repeat(250000)}"]}`);
    return keep(4, () => rawPair(port, from(6)), (pair) => {
      for (const [p, junk] of [[pair.desktop, desktopJunk], [pair.phone, phoneJunk]]) {
        if (p.closed) pair.closed = true;
        else if (p.socket.writableLength < (1 << 20)) p.write(junk);
      }
    });
  },
  // Frames declared almost 1 MiB and held short of their end, on bare
  // websockets and on phones; and a desktop that does not read its phone.
  memory: async () => {
    const bare = frame(1, 'x'.repeat((1 << 20) - 2), { declared: (1 << 20) - 1 });
    const phone = frame(1, 'x'.repeat(250 * 1024), { declared: 256 * 1024 - 1 }).subarray(0, 250 * 1024);
    const penwork = frame(1, `5::/navi:{"name":"msg","args":[{"type":"penwork","width":300,"height":300,"strokes":[${'1,2,'.repeat(4000)}-1,0],"intervals":[${'0,'.repeat(4000)}0]}]}`);
    const slow = await rawPair(port, from(7));
    if (slow) slow.desktop.socket.pause();
    const peers = [];
    for (let i = 0; i < 300; i++) {
      const p = await rawPeer(port, { localAddress: from(8 + (i % 4)) }).catch(() => null);
      if (p) { p.write(bare); peers.push(p); }
    }
    for (let i = 0; i < 60; i++) {
      const pair = await rawPair(port, from(12 + (i % 4))).catch(() => null);
      if (pair) { pair.phone.write(phone); peers.push(pair.desktop, pair.phone); }
    }
    for (;;) {
      if (slow && !slow.phone.closed && slow.phone.socket.writableLength < (1 << 20)) slow.phone.write(penwork);
      await sleep(20);
    }
  },
};

process.on('uncaughtException', () => {});
attacks[kind]();

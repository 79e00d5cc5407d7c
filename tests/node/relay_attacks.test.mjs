// Our relay under hostile clients on loopback, each attack with a real
// socket.io-client 0.9.16 desktop and phone alongside: the relay's memory
// stays within its budget, it does not spin, it keeps accepting, and a new
// pair handshakes, joins and forwards in order during and after the attack.
// Attackers connect from other loopback addresses (127.0.0.2 ...), as other
// clients on a network would.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { desktopAndPhone, startRelay, until } from './lib/relay.mjs';
import { frame, handshake, rawPair, rawPeer, usage, waitFor } from './lib/rawpeer.mjs';

const attacker = (i) => `127.0.0.${2 + i}`;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Peak memory growth and CPU share of the relay from now until stop().
function watch(relay) {
  const pid = relay.proc.pid;
  const start = usage(pid);
  const t0 = Date.now();
  let peak = start.rssKiB;
  const timer = setInterval(() => { peak = Math.max(peak, usage(pid).rssKiB); }, 25);
  return () => {
    clearInterval(timer);
    const end = usage(pid);
    peak = Math.max(peak, end.rssKiB);
    return { growthMiB: (peak - start.rssKiB) / 1024, cpuShare: (end.cpu - start.cpu) / ((Date.now() - t0) / 1000) };
  };
}

// The relay's CPU share over a quiet second: a busy loop shows here.
async function idleShare(relay) {
  const stop = watch(relay);
  await sleep(1000);
  return stop().cpuShare;
}

// A new real pair: joins, then forwards n requests one after the other; every
// one must arrive, in order. Resolves the latencies in ms.
async function legitimatePair(url, n = 20) {
  const { desktop, phone } = await desktopAndPhone(url);
  const latencies = [];
  const sent = [];
  for (let i = 0; i < n; i++) {
    const req = { type: 'penwork', width: 300, height: 300, strokes: [i, i + 1, -1, 0], intervals: [i, 0] };
    sent.push(req);
    const t0 = Date.now();
    phone.socket.emit('msg', req);
    await until(() => desktop.events.filter((e) => e.name === 'msg').length === i + 1, `request ${i} of the pair`, 20000);
    latencies.push(Date.now() - t0);
  }
  assert.deepEqual(desktop.events.filter((e) => e.name === 'msg').map((e) => e.args[0]), sent);
  phone.close();
  desktop.close();
  return latencies;
}

// Sets the attack up, then runs it for at least two seconds and for as long
// as a new pair needs to join and forward; then a pair again after it.
async function underAttack(relay, setup, run) {
  const state = await setup();
  const stop = watch(relay);
  const minimum = Date.now() + 2000;
  let paired = false;
  const attackDone = run(state, () => !paired || Date.now() < minimum);
  const during = await legitimatePair(relay.url);
  paired = true;
  const attackResult = await attackDone;
  const measured = stop();
  const after = await legitimatePair(relay.url);
  console.log(`relay under attack: memory +${measured.growthMiB.toFixed(1)} MiB, CPU share ${measured.cpuShare.toFixed(2)}, `
    + `pair's slowest request ${Math.max(...during)} ms during, ${Math.max(...after)} ms after`);
  return { ...measured, during, after, attackResult };
}

// Sanitizer builds keep freed memory aside for a while; a small quarantine
// keeps the relay's resident size close to what it really holds.
const env = { ...process.env, ASAN_OPTIONS: `${process.env.ASAN_OPTIONS || ''}:quarantine_size_mb=1:thread_local_quarantine_size_kb=64` };

async function withRelay(options, body) {
  const relay = await startRelay({ env, ...options });
  try {
    await body(relay);
  } catch (e) {
    // The warnings say what the relay did; rooms ending at the close would hide them.
    console.error(relay.log.filter((l) => !l.includes(' info: ')).slice(-40).join('\n'));
    throw e;
  } finally {
    assert.equal(await relay.stop(), 0, 'the relay ends cleanly');
  }
}

describe('relay under hostile clients', { concurrency: false }, () => {
  it('closes peers that flood pings and never read, and keeps no pong backlog', () => withRelay({}, async (relay) => {
    const result = await underAttack(relay, async () => {
      const flooders = [];
      for (let i = 0; i < 20; i++) flooders.push(await rawPeer(relay.port, { localAddress: attacker(0), read: false }));
      return flooders;
    }, async (flooders, attacking) => {
      const burst = Buffer.concat(Array(2000).fill(frame(9, 'p')));
      let pings = 0;
      const end = Date.now() + 3000;
      while (attacking() && Date.now() < end) {
        for (const f of flooders) {
          if (f.socket.writableLength < (256 << 10)) {
            f.write(burst);
            pings += 2000;
          }
        }
        await sleep(5);
      }
      // A paused socket never sees its end: read what is left to find out.
      for (const f of flooders) f.socket.on('data', () => {}).resume();
      await waitFor(() => flooders.every((f) => f.closed), 5000);
      const closed = flooders.filter((f) => f.closed).length;
      for (const f of flooders) f.close();
      // Their address is barred for a while: it does not come straight back.
      const comingBack = (await handshake(relay.port, { localAddress: attacker(0) })).status;
      return { pings, closed, comingBack };
    });
    assert.equal(result.attackResult.closed, 20, 'every flooder is closed');
    assert.ok(result.growthMiB < 64, `memory grew ${result.growthMiB.toFixed(1)} MiB`);
    assert.ok(relay.log.some((l) => l.includes('floods pings')));
    assert.ok(relay.log.some((l) => /barring 127\.0\.0\.2 for 5 s/.test(l)));
    assert.equal(result.attackResult.comingBack, 0, 'unanswered while barred');
    const share = await idleShare(relay);
    assert.ok(share < 0.2, `CPU share after the attack: ${share}`);
  }));

  // All at once: here and below the rate of new connections is raised so that
  // the share or the limit is what refuses.
  it('gives each address its share of pending handshakes', () => withRelay({ args: ['--connection-rate', '1000'] }, async (relay) => {
    const result = await underAttack(relay, async () => null, async () => {
      const answers = await Promise.all(Array.from({ length: 600 }, () => handshake(relay.port, { localAddress: attacker(0) })));
      return answers.map((a) => a.status);
    });
    const statuses = result.attackResult;
    assert.equal(statuses.filter((s) => s === 200).length, 256, 'the attacker gets its share');
    // A few refusals bar the address: the rest are told to come back later
    // (429) or, once accepting knows of the bar, cut off or dropped unanswered.
    const refused = statuses.filter((s) => s === 503).length;
    assert.ok(refused >= 1 && refused <= 16, `${refused} answered refusals`);
    assert.equal(statuses.filter((s) => s === 0 || s === 429).length, 600 - 256 - refused);
    assert.ok(relay.log.some((l) => /barring 127\.0\.0\.2 for 5 s/.test(l)));
    // Another client address is not locked out, nor is the pair (127.0.0.1).
    assert.equal((await handshake(relay.port, { localAddress: attacker(1) })).status, 200);
    assert.ok(result.cpuShare < 0.9);
  }));

  it('stays below its descriptor limit, does not spin, and makes room for new clients', () => withRelay({ descriptors: 256, args: ['--connection-rate', '1000'] }, async (relay) => {
    const held = [];
    const result = await underAttack(relay, async () => null, async () => {
      // Six addresses try to hold more sockets than the relay has descriptors.
      const tries = [];
      for (let a = 0; a < 6; a++) for (let i = 0; i < 45; i++) tries.push(rawPeer(relay.port, { localAddress: attacker(a) }));
      for (const p of await Promise.all(tries)) if (p) held.push(p);
      return held.length;
    });
    assert.ok(relay.log.some((l) => l.includes('refused a connection')), 'the relay refuses past its limit');
    const share = await idleShare(relay);
    assert.ok(share < 0.2, `CPU share while the sockets are held: ${share}`);
    // Still accepting: one more pair while the hogs hold their sockets.
    await legitimatePair(relay.url, 5);
    assert.ok(result.after.length === 20);
    for (const p of held) p.close();
  }));

  it('settles what a frame may be before reading it: big junk costs the pair little', () => withRelay({}, async (relay) => {
    const result = await underAttack(relay, async () => {
      const pairs = [];
      for (let i = 0; i < 4; i++) pairs.push(await rawPair(relay.port, attacker(0)));
      return pairs;
    }, async (pairs, attacking) => {
      const junk = [
        `5::/navi:{"name":"navi_junk","args":["${'x'.repeat(250000)}"]}`,
        `5::/navi:{"name":"msg","args":[{"type":"sel\\u0065ct","pad":"${'y'.repeat(250000)}"}]}`,
      ].map((t) => frame(1, t));
      const roleless = await rawPeer(relay.port, { localAddress: attacker(1) });
      roleless.write(frame(1, 'z'.repeat(1 << 20)));
      let sent = 0;
      const end = Date.now() + 5000;
      while (attacking() && Date.now() < end) {
        for (const { phone } of pairs) {
          if (!phone.closed && phone.socket.writableLength < (1 << 20)) {
            phone.write(junk[sent % 2]);
            sent++;
          }
        }
        await sleep(1);
      }
      await waitFor(() => roleless.closed, 5000);
      for (const { desktop, phone } of pairs) { desktop.close(); phone.close(); }
      roleless.close();
      return { sent, rolelessClosed: roleless.closed };
    });
    assert.ok(result.attackResult.rolelessClosed, 'a frame over its role\'s limit ends the connection');
    assert.ok(relay.log.some((l) => l.includes('large event') || l.includes('over its rate')));
    const worst = Math.max(...result.during);
    assert.ok(worst < 1000, `the pair's slowest request took ${worst} ms`);
    const share = await idleShare(relay);
    assert.ok(share < 0.2, `CPU share after the attack: ${share}`);
  }));

  it('holds its memory budget against half-sent frames and peers that do not read', () => withRelay({ args: ['--memory-budget', '16'] }, async (relay) => {
    const result = await underAttack(relay, async () => {
      const pairs = [];
      for (let i = 0; i < 80; i++) {
        const pair = await rawPair(relay.port, attacker(i % 4));
        if (pair) pairs.push(pair);
      }
      return pairs;
    }, async (pairs) => {
      // Each phone declares a frame of almost the phone's limit and sends most of it.
      const declared = 256 * 1024 - 1;
      const part = frame(1, 'x'.repeat(200 * 1024), { declared }).subarray(0, 200 * 1024);
      for (const { phone } of pairs) phone.write(part);
      // A desktop that does not read while its phone sends as fast as it may.
      const slow = await rawPair(relay.port, attacker(5));
      slow.desktop.socket.pause();
      slow.desktop.socket.removeAllListeners('data');
      const penwork = frame(1, `5::/navi:{"name":"msg","args":[{"type":"penwork","width":300,"height":300,"strokes":[${'1,2,'.repeat(4000)}-1,0],"intervals":[${'0,'.repeat(4000)}0]}]}`);
      for (let i = 0; i < 300 && !slow.phone.closed && !slow.desktop.closed; i++) {
        slow.phone.write(penwork);
        await sleep(2);
      }
      await sleep(500);
      const killed = pairs.filter((p) => p.phone.closed).length;
      for (const { desktop, phone } of [...pairs, slow]) { desktop.close(); phone.close(); }
      return { pairs: pairs.length, killed };
    });
    assert.ok(result.attackResult.killed > 0, 'phones over the budget are closed');
    assert.ok(relay.log.some((l) => l.includes('memory budget') || l.includes('holds the most memory')));
    assert.ok(result.growthMiB < 16 + 32, `memory grew ${result.growthMiB.toFixed(1)} MiB`);
    const share = await idleShare(relay);
    assert.ok(share < 0.2, `CPU share after the attack: ${share}`);
  }));

  it('refuses a chunked handshake, room guessing and frames over a role\'s size', () => withRelay({}, async (relay) => {
    const chunked = await handshake(relay.port, { headers: { 'Transfer-Encoding': 'chunked' }, body: ['abc', 'def'] });
    assert.equal(chunked.status, 411);
    const guesser = await rawPeer(relay.port, { localAddress: attacker(0) });
    guesser.send('1::/navi');
    for (let i = 0; i < 50 && !guesser.closed; i++) {
      guesser.send(`5::/navi:{"name":"join","args":["Guess${String(i).padStart(19, '0')}"]}`);
      await sleep(5);
    }
    await waitFor(() => guesser.closed, 5000);
    assert.ok(guesser.closed, 'closed after its refused joins');
    assert.equal(guesser.texts.filter((t) => t.includes('"refused"')).length, 8);
    guesser.close();
    await legitimatePair(relay.url, 5);
  }));
});

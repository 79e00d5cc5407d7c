// The relay under attack: a real socket.io-client desktop and phone pair
// forwards 40 requests a second while one attack (or all of them at once)
// runs in other processes, stopped and continued every half second; a fresh
// relay for each, under `ulimit -n 1024` and `ulimit -v` 2 GiB. Reports per
// attack the pair's forwarding latency p99 while the attackers run against
// its p99 while they are stopped (and before they started), the relay's memory growth and
// CPU share, how many new pairs could handshake, join and forward, and whether
// the relay still accepts afterwards.
//
//   node relay_attack.mjs --relay BINARY [--seconds S] [--memory-limit KIB] [--attacks ping,handshake,descriptors,bigframes,memory,mix,mix-control]
import { fork, spawnSync } from 'node:child_process';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { desktopAndPhone, startRelay } from '../tests/node/lib/relay.mjs';
import { rawPair, usage, waitFor } from '../tests/node/lib/rawpeer.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const arg = (name, fallback) => {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? process.argv[i + 1] : fallback;
};
const relayBinary = arg('relay');
const seconds = Number(arg('seconds', '30'));
const memoryKiB = Number(arg('memory-limit', String(2 << 20)));  // 0: none (sanitizer builds)
const kinds = ['ping', 'handshake', 'descriptors', 'bigframes', 'memory'];
const runs = arg('attacks', [...kinds, 'mix', 'mix-control'].join(',')).split(',');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const percentile = (values, p) => {
  if (!values.length) return NaN;
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * p))];
};

// The pair sends for the given time; resolves latencies (ms) of what arrived,
// split by what phase() said when each was sent, and how many were lost or
// came out of order.
async function forward(pair, ms, phase = () => 'quiet') {
  const { desktop, phone } = pair;
  const sent = new Map();
  const latencies = { quiet: [], attack: [] };
  let expected = pair.next || 0;
  let disorder = 0;
  let arrived = 0;
  desktop.socket.removeAllListeners('msg');
  desktop.socket.on('msg', (req) => {
    const seq = req.intervals[0];
    if (seq !== expected) disorder++;
    expected = seq + 1;
    const s0 = sent.get(seq);
    if (s0) {
      latencies[s0.phase].push(Number(process.hrtime.bigint() - s0.at) / 1e6);
      arrived++;
    }
  });
  const end = Date.now() + ms;
  let seq = pair.next || 0;
  const first = seq;
  while (Date.now() < end && !phone.disconnected) {
    sent.set(seq, { at: process.hrtime.bigint(), phase: phase() });
    phone.socket.emit('msg', { type: 'penwork', width: 300, height: 300, strokes: [seq % 300, 7, -1, 0], intervals: [seq, 0] });
    seq++;
    await sleep(25);
  }
  pair.next = seq;
  await waitFor(() => arrived >= seq - first, 3000);
  return { latencies, lost: seq - first - arrived, disorder };
}

// A new pair on bare sockets every half second: joined and forwarded, or not.
async function probeNewPairs(port, until_) {
  let tries = 0;
  let ok = 0;
  while (Date.now() < until_) {
    tries++;
    const pair = await Promise.race([rawPair(port, '127.0.0.1').catch(() => null), sleep(3000).then(() => null)]);
    if (pair) {
      pair.phone.send('5::/navi:{"name":"msg","args":[{"type":"select"}]}');
      if (await waitFor(() => pair.desktop.texts.some((t) => t.includes('"select"')), 3000)) ok++;
      pair.desktop.close();
      pair.phone.close();
    }
    await sleep(500);
  }
  return { tries, ok };
}

// With control set, the attackers hit a second relay of their own: what the
// pair loses then is only this machine's cores shared with the attackers.
// Where allowed, the relay and the measured pair run at a raised priority:
// this machine's other work would otherwise stand in for the relay's own.
function raise(pid) {
  try { os.setPriority(pid, -10); } catch { /* not allowed: measured as it is */ }
}

// With more than one core, the attackers get cores of their own and the relay
// and the pair the rest: on a real network the attackers are other machines,
// and what is measured is how the relay shares itself between its clients,
// not how this machine shares its cores between the relay and the attackers.
const cores = os.cpus().length;
const attackerCores = cores > 1 ? `${Math.floor(cores / 2)}-${cores - 1}` : null;
const serverCores = cores > 1 ? `0-${Math.floor(cores / 2) - 1}` : null;
function pin(pid, list) {
  if (list) spawnSync('taskset', ['-a', '-p', '-c', list, String(pid)], { stdio: 'ignore' });
}

async function run(kind, control = false) {
  const relay = await startRelay({ binary: relayBinary, descriptors: 1024, memory: memoryKiB || undefined });
  raise(relay.proc.pid);
  pin(relay.proc.pid, serverCores);
  const target = control ? await startRelay({ binary: relayBinary, descriptors: 1024, memory: memoryKiB || undefined }) : relay;
  if (control) pin(target.proc.pid, attackerCores);
  const pid = relay.proc.pid;
  const pair = await desktopAndPhone(relay.url);
  await forward(pair, 1000);  // warm up
  const before = await forward(pair, seconds * 1000);

  // The attackers run at the lowest priority: on a real network they are
  // other machines, and what is measured is the relay's fairness, not how
  // this machine shares its cores with them.
  const attackers = (kind === 'mix' ? kinds : [kind]).map((k) => {
    const child = fork(path.join(here, 'relay_attacker.mjs'), [k, String(target.port)], { stdio: 'ignore' });
    os.setPriority(child.pid, 19);
    pin(child.pid, attackerCores);
    return child;
  });
  const start = usage(pid);
  let peak = start.rssKiB;
  const sampler = setInterval(() => { try { peak = Math.max(peak, usage(pid).rssKiB); } catch { /* gone */ } }, 50);
  const t0 = Date.now();
  // The attackers are stopped and continued every half second, so that the
  // pair's quiet and attacked requests share the machine's ups and downs;
  // the first 2 s let them set up.
  let attacking = true;
  const toggler = setInterval(() => {
    if (Date.now() - t0 < 2000) return;
    attacking = !attacking;
    for (const a of attackers) a.kill(attacking ? 'SIGCONT' : 'SIGSTOP');
  }, 500);
  const [attacked, probes] = await Promise.all([forward(pair, (seconds + 2) * 1000, () => (attacking ? 'attack' : 'quiet')),
    probeNewPairs(relay.port, Date.now() + (seconds + 2) * 1000)]);
  clearInterval(toggler);
  clearInterval(sampler);
  let cpuShare = NaN;
  try { cpuShare = (usage(pid).cpu - start.cpu) / ((Date.now() - t0) / 1000); } catch { /* gone */ }
  for (const a of attackers) a.kill('SIGKILL');
  // Still accepting once the attackers are gone?
  await sleep(500);
  const afterPair = await Promise.race([rawPair(relay.port, '127.0.0.1').catch(() => null), sleep(5000).then(() => null)]);
  const accepting = !!afterPair;
  if (afterPair) { afterPair.desktop.close(); afterPair.phone.close(); }
  pair.phone.close();
  pair.desktop.close();
  const alive = relay.proc.exitCode === null;
  if (control) await Promise.race([target.stop(), sleep(3000)]);
  await Promise.race([relay.stop(), sleep(3000)]);
  if (relay.proc.exitCode === null) relay.proc.kill('SIGKILL');
  const result = {
    attack: control ? `${kind}-control` : kind,
    beforeP99: percentile(before.latencies.quiet, 0.99),
    quietP99: percentile(attacked.latencies.quiet, 0.99),
    attackP99: percentile(attacked.latencies.attack, 0.99),
    lost: attacked.lost,
    disorder: attacked.disorder,
    memoryGrowthMiB: (peak - start.rssKiB) / 1024,
    cpuShare,
    newPairs: `${probes.ok}/${probes.tries}`,
    accepting: accepting && alive,
  };
  result.ratio = result.attackP99 / result.quietP99;
  return result;
}

raise(0);
pin(process.pid, serverCores);
const results = [];
for (const name of runs) {
  const r = await run(name.replace(/-control$/, ''), name.endsWith('-control'));
  results.push(r);
  console.log(`${r.attack.padEnd(12)} p99 ${r.beforeP99.toFixed(2)} ms before, ${r.quietP99.toFixed(2)} ms with the attackers stopped, `
    + `${r.attackP99.toFixed(2)} ms attacked (x${r.ratio.toFixed(2)}), `
    + `lost ${r.lost}, out of order ${r.disorder}; memory +${r.memoryGrowthMiB.toFixed(1)} MiB, CPU ${(100 * r.cpuShare).toFixed(0)} %; `
    + `new pairs ${r.newPairs}; accepting after: ${r.accepting ? 'yes' : 'no'}`);
}
console.log(`RESULT ${JSON.stringify(results)}`);
process.exit(0);

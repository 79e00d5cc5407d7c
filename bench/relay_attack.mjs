// The relay under attack: real socket.io-client desktop and phone pairs
// (four by default) forward 40 requests a second each while one attack (or
// all of them at once) runs in other processes, stopped and continued every
// half second; a fresh relay for each, under `ulimit -n 1024` and `ulimit -v`
// 2 GiB. Reports per attack the pairs' forwarding latency p99 while the
// attackers run against their p99 while they are stopped (and before they
// started), the relay's memory growth and CPU share, how many new pairs could
// handshake, join and forward, and whether the relay still accepts afterwards.
//
//   node relay_attack.mjs --relay BINARY [--seconds S] [--pairs N] [--memory-limit KIB] [--attacks ping,handshake,descriptors,bigframes,memory,mix,mix-control]
import { fork, spawn, spawnSync } from 'node:child_process';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startRelay } from '../tests/node/lib/relay.mjs';
import { rawPair, usage, waitFor } from '../tests/node/lib/rawpeer.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const arg = (name, fallback) => {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? process.argv[i + 1] : fallback;
};
const relayBinary = arg('relay');
const seconds = Number(arg('seconds', '30'));
const pairCount = Number(arg('pairs', '4'));
const memoryKiB = Number(arg('memory-limit', String(2 << 20)));  // 0: none (sanitizer builds)
const kinds = ['ping', 'handshake', 'descriptors', 'bigframes', 'memory'];
const runs = arg('attacks', [...kinds, 'mix', 'mix-control'].join(',')).split(',');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const percentile = (values, p) => {
  if (!values.length) return NaN;
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * p))];
};

// The measured pair runs in a process of its own (relay_pair.mjs), so that
// nothing else this script does (probes, samplers, the attackers' control)
// stands in its way.
async function startPair(url) {
  const child = fork(path.join(here, 'relay_pair.mjs'), [url, String(pairCount)], { stdio: 'ignore' });
  raise(child.pid);
  pin(child.pid, clientCores);
  const replies = [];
  child.on('message', (m) => replies.push(m));
  const reply = async () => {
    if (!await waitFor(() => replies.length > 0, 60000)) throw new Error('the measured pair does not answer');
    return replies.shift();
  };
  await reply();  // ready
  return {
    forward: (ms) => { child.send({ forward: ms }); return reply(); },
    close: () => { child.send({ close: true }); setTimeout(() => child.kill('SIGKILL'), 1000).unref(); },
  };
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

// The machine is split as a network would be: with more than one core the
// relay has the lower half to itself, as a server would; the clients (the
// measured pairs, the probes) share the upper half with the attackers, which
// run only when no client needs the cores (SCHED_IDLE), as if they were
// other machines. What is measured is then how the relay shares itself
// between its clients, not how this machine shares its cores.
// With control set, the attackers hit a second relay of their own, also in
// the background: what the pairs lose then is only this machine's.
const cores = os.cpus().length;
const relayCores = cores > 1 ? `0-${Math.floor(cores / 2) - 1}` : null;
const clientCores = cores > 1 ? `${Math.floor(cores / 2)}-${cores - 1}` : null;
function pin(pid, list) {
  if (list) spawnSync('taskset', ['-a', '-p', '-c', list, String(pid)], { stdio: 'ignore' });
}
// Where allowed, the relay and the measured pairs run at a raised priority:
// this machine's other work would otherwise stand in for the relay's own.
function raise(pid) {
  try { os.setPriority(pid, -10); } catch { /* not allowed: measured as it is */ }
}
function background(pid) {
  os.setPriority(pid, 19);
  spawnSync('chrt', ['-i', '-a', '-p', '0', String(pid)], { stdio: 'ignore' });
  pin(pid, clientCores);
}

async function run(kind, control = false) {
  const relay = await startRelay({ binary: relayBinary, descriptors: 1024, memory: memoryKiB || undefined });
  raise(relay.proc.pid);
  pin(relay.proc.pid, relayCores);
  const target = control ? await startRelay({ binary: relayBinary, descriptors: 1024, memory: memoryKiB || undefined }) : relay;
  if (control) background(target.proc.pid);
  const pid = relay.proc.pid;
  const pair = await startPair(relay.url);
  await pair.forward(1000);  // warm up
  const before = await pair.forward(seconds * 1000);

  const attackers = (kind === 'mix' ? kinds : [kind]).map((k) => {
    const child = fork(path.join(here, 'relay_attacker.mjs'), [k, String(target.port)], { stdio: 'ignore' });
    background(child.pid);
    return child;
  });
  // While the attackers are stopped, ballast keeps their cores as busy as
  // they keep them: a virtual machine's host takes time from all its cores
  // when they are all busy, and that is not the relay's doing.
  const ballast = Array.from({ length: clientCores ? cores - Math.floor(cores / 2) : 0 }, () => {
    const child = spawn(process.execPath, ['-e', 'for (;;) {}'], { stdio: 'ignore' });
    child.kill('SIGSTOP');
    background(child.pid);
    return child;
  });
  const start = usage(pid);
  let peak = start.rssKiB;
  const sampler = setInterval(() => { try { peak = Math.max(peak, usage(pid).rssKiB); } catch { /* gone */ } }, 50);
  const t0 = Date.now();
  // The attackers are stopped and continued every half second, so that the
  // pair's quiet and attacked requests share the machine's ups and downs;
  // the first 2 s let them set up. Each request counts for the phase it was
  // sent in (the pair's clock is this one's).
  let attacking = true;
  const turns = [];  // [monotonic ms, attacking from then on]
  const toggler = setInterval(() => {
    if (Date.now() - t0 < 2000) return;
    attacking = !attacking;
    for (const a of attackers) a.kill(attacking ? 'SIGCONT' : 'SIGSTOP');
    for (const b of ballast) b.kill(attacking ? 'SIGSTOP' : 'SIGCONT');
    turns.push([Number(process.hrtime.bigint()) / 1e6, attacking]);
  }, 500);
  const [attacked, probes] = await Promise.all([pair.forward((seconds + 2) * 1000),
    probeNewPairs(relay.port, Date.now() + (seconds + 2) * 1000)]);
  clearInterval(toggler);
  const phases = { quiet: [], attack: [] };
  for (const [at, latency] of attacked.samples) {
    const turn = turns.findLast(([t]) => t <= at);
    phases[!turn || turn[1] ? 'attack' : 'quiet'].push(latency);
  }
  clearInterval(sampler);
  let cpuShare = NaN;
  try { cpuShare = (usage(pid).cpu - start.cpu) / ((Date.now() - t0) / 1000); } catch { /* gone */ }
  for (const a of [...attackers, ...ballast]) a.kill('SIGKILL');
  // Still accepting once the attackers are gone?
  await sleep(500);
  const afterPair = await Promise.race([rawPair(relay.port, '127.0.0.1').catch(() => null), sleep(5000).then(() => null)]);
  const accepting = !!afterPair;
  if (afterPair) { afterPair.desktop.close(); afterPair.phone.close(); }
  pair.close();
  const alive = relay.proc.exitCode === null;
  if (control) await Promise.race([target.stop(), sleep(3000)]);
  await Promise.race([relay.stop(), sleep(3000)]);
  if (relay.proc.exitCode === null) relay.proc.kill('SIGKILL');
  const result = {
    attack: control ? `${kind}-control` : kind,
    beforeP99: percentile(before.samples.map(([, latency]) => latency), 0.99),
    quietP99: percentile(phases.quiet, 0.99),
    attackP99: percentile(phases.attack, 0.99),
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

pin(process.pid, clientCores);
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

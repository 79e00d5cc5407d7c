// The measured pairs of the relay benchmark, in a process that does nothing
// else: socket.io-client desktops and phones, a room each; on each request of
// its parent every phone forwards 40 requests a second for the given time,
// and the reply gives when each was sent (monotonic clock, ms) and how long
// it took to reach its desktop, and how many were lost or came out of order.
// Several pairs, so that a p99 rests on thousands of requests.
//   node relay_pair.mjs URL PAIRS     (forked; messages { forward: ms } / { close: true })
import { desktopAndPhone } from '../tests/node/lib/relay.mjs';
import { waitFor } from '../tests/node/lib/rawpeer.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const now = () => process.hrtime.bigint();
const pairs = [];
for (let i = 0; i < Number(process.argv[3] || 1); i++) pairs.push(await desktopAndPhone(process.argv[2]));

async function forward(pair, ms) {
  const { desktop, phone } = pair;
  const sent = new Map();
  const samples = [];  // [sent at (ms), latency (ms)]
  let next = pair.next || 0;
  let expected = next;
  let disorder = 0;
  desktop.socket.removeAllListeners('msg');
  desktop.socket.on('msg', (req) => {
    const seq = req.intervals[0];
    if (seq !== expected) disorder++;
    expected = seq + 1;
    const at = sent.get(seq);
    if (at !== undefined) samples.push([Number(at) / 1e6, Number(now() - at) / 1e6]);
  });
  const end = Date.now() + ms;
  const first = next;
  while (Date.now() < end && !phone.disconnected) {
    sent.set(next, now());
    phone.socket.emit('msg', { type: 'penwork', width: 300, height: 300, strokes: [next % 300, 7, -1, 0], intervals: [next, 0] });
    next++;
    await sleep(25);
  }
  pair.next = next;
  await waitFor(() => samples.length >= next - first, 3000);
  return { samples, lost: next - first - samples.length, disorder };
}

process.on('message', async (m) => {
  if (m.forward) {
    const each = await Promise.all(pairs.map(async (pair, i) => {
      await sleep((25 * i) / pairs.length);  // spread over the period
      return forward(pair, m.forward);
    }));
    process.send({
      samples: each.flatMap((r) => r.samples),
      lost: each.reduce((sum, r) => sum + r.lost, 0),
      disorder: each.reduce((sum, r) => sum + r.disorder, 0),
    });
  } else if (m.close) {
    for (const pair of pairs) {
      pair.phone.close();
      pair.desktop.close();
    }
    process.exit(0);
  }
});
process.send({ ready: true });

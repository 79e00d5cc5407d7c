// Hostile peers for the relay: plain sockets that speak just enough HTTP and
// websocket to do what no real client would (never read, ping without end,
// hold half a frame), from any loopback address.
import net from 'node:net';
import http from 'node:http';
import fs from 'node:fs';
import { until } from './relay.mjs';

// One socket.io handshake; resolves { status, sid }, status 0 when refused or
// unanswered (a barred address's connection is dropped without a word).
export function handshake(port, { localAddress = '127.0.0.1', headers = {}, body, timeout = 3000 } = {}) {
  return new Promise((resolve) => {
    const req = http.request({ host: '127.0.0.1', port, path: '/socket.io/1/', method: 'POST', localAddress, headers, agent: false, timeout }, (res) => {
      let text = '';
      res.on('data', (d) => { text += d; });
      res.on('end', () => resolve({ status: res.statusCode, sid: text.split(':')[0] }));
    });
    req.on('error', () => resolve({ status: 0, sid: '' }));
    req.on('timeout', () => req.destroy());
    if (body !== undefined) for (const chunk of body) req.write(chunk);
    req.end();
  });
}

// A websocket frame from a client (masked), of any opcode and declared length.
export function frame(opcode, payload, { declared, fin = true } = {}) {
  const data = Buffer.isBuffer(payload) ? payload : Buffer.from(payload);
  const length = declared ?? data.length;
  let head;
  if (length < 126) {
    head = Buffer.from([(fin ? 0x80 : 0) | opcode, 0x80 | length]);
  } else if (length < 65536) {
    head = Buffer.from([(fin ? 0x80 : 0) | opcode, 0x80 | 126, length >> 8, length & 255]);
  } else {
    head = Buffer.alloc(10);
    head[0] = (fin ? 0x80 : 0) | opcode;
    head[1] = 0x80 | 127;
    head.writeBigUInt64BE(BigInt(length), 2);
  }
  const mask = Buffer.from([1, 2, 3, 4]);
  const body = Buffer.from(data);
  for (let i = 0; i < body.length; i++) body[i] ^= mask[i & 3];
  return Buffer.concat([head, mask, body]);
}

// A websocket after a handshake, as a raw socket. Resolves null when refused.
// Text frames the relay sends are collected in peer.texts unless paused.
export async function rawPeer(port, { localAddress = '127.0.0.1', read = true } = {}) {
  const { status, sid } = await handshake(port, { localAddress });
  if (status !== 200) return null;
  const socket = net.connect({ host: '127.0.0.1', port, localAddress, timeout: 3000 });
  const peer = { socket, sid, texts: [], closed: false, buffer: Buffer.alloc(0) };
  socket.on('timeout', () => socket.destroy());
  socket.on('error', () => {});
  // The relay's end is what counts: writes still queued here may never leave.
  socket.on('end', () => { peer.closed = true; });
  socket.on('close', () => { peer.closed = true; });
  const upgraded = await new Promise((resolve) => {
    let head = '';
    const onData = (d) => {
      head += d.toString('latin1');
      const end = head.indexOf('\r\n\r\n');
      if (end < 0) return;
      socket.off('data', onData);
      socket.setTimeout(0);
      peer.buffer = Buffer.from(head.slice(end + 4), 'latin1');
      resolve(head.startsWith('HTTP/1.1 101'));
    };
    socket.on('data', onData);
    socket.on('close', () => resolve(false));
    socket.on('connect', () => socket.write(`GET /socket.io/1/websocket/${sid} HTTP/1.1\r\nHost: x\r\nConnection: Upgrade\r\n`
      + 'Upgrade: websocket\r\nSec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n'));
  });
  if (!upgraded) {
    socket.destroy();
    return null;
  }
  const parse = () => {
    for (;;) {
      const b = peer.buffer;
      if (b.length < 2) return;
      let len = b[1] & 127;
      let at = 2;
      if (len === 126) { if (b.length < 4) return; len = b.readUInt16BE(2); at = 4; }
      else if (len === 127) { if (b.length < 10) return; len = Number(b.readBigUInt64BE(2)); at = 10; }
      if (b.length < at + len) return;
      if ((b[0] & 15) === 1) peer.texts.push(b.subarray(at, at + len).toString());
      peer.buffer = b.subarray(at + len);
    }
  };
  if (read) {
    socket.on('data', (d) => { peer.buffer = Buffer.concat([peer.buffer, d]); parse(); });
    parse();
  } else {
    socket.pause();
  }
  peer.send = (text) => peer.write(frame(1, text));
  // Resolves false when the socket would buffer: the caller may wait for drain.
  peer.write = (bytes) => !peer.closed && socket.write(bytes);
  peer.close = () => socket.destroy();
  return peer;
}

// A desktop with its room and a phone in it, both raw peers.
export async function rawPair(port, localAddress) {
  const desktop = await rawPeer(port, { localAddress });
  const phone = await rawPeer(port, { localAddress });
  if (!desktop || !phone) return null;
  desktop.send('1::/navi');
  desktop.send(`5::/navi:{"name":"create","args":["${desktop.sid}",null]}`);
  phone.send('1::/navi');
  await waitFor(() => desktop.texts.includes('1::/navi'), 5000);
  phone.send(`5::/navi:{"name":"join","args":["${desktop.sid}"]}`);
  if (!await waitFor(() => phone.texts.some((t) => t.includes('"joined"')), 5000)) return null;
  return { desktop, phone };
}

// As until, but true or false instead of failing after the bound.
export const waitFor = (check, ms) => until(check, 'a condition', ms).then(() => true, () => false);

// Resident memory (KiB) and CPU seconds of a process, from /proc.
export function usage(pid) {
  const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  const rssKiB = Number(/VmRSS:\s+(\d+)/.exec(status)[1]);
  const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  const cpu = (Number(fields[11]) + Number(fields[12])) / 100;
  return { rssKiB, cpu };
}

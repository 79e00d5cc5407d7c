// Starts our relay program and connects real socket.io 0.9 clients to it.
import { spawn } from 'node:child_process';
import readline from 'node:readline';
import path from 'node:path';
import { binaryDir, requireNpm } from './npm.mjs';

export const relayBinary = path.join(binaryDir, 'relay', 'quillnote-relay');

// Resolves when the relay prints its port; stop() ends it with SIGTERM.
// options.args: more arguments; options.descriptors, options.memory (KiB): the
// relay runs under that `ulimit -n` / `ulimit -v`; options.binary: another
// relay program.
export async function startRelay(options = {}) {
  const args = ['--listen', '127.0.0.1:0', ...(options.args || [])];
  const binary = options.binary || relayBinary;
  const limits = [options.descriptors && `ulimit -n ${options.descriptors}`, options.memory && `ulimit -v ${options.memory}`].filter(Boolean);
  const proc = limits.length
    ? spawn('/bin/sh', ['-c', `${limits.join(' && ')} && exec "$0" "$@"`, binary, ...args],
      { stdio: ['ignore', 'pipe', 'pipe'], env: options.env || process.env })
    : spawn(binary, args, { stdio: ['ignore', 'pipe', 'pipe'], env: options.env || process.env });
  const log = [];
  // Whole lines: a chunk of the pipe may end in the middle of one.
  readline.createInterface({ input: proc.stderr }).on('line', (line) => { if (line) log.push(line); });
  const port = await new Promise((resolve, reject) => {
    let out = '';
    proc.stdout.on('data', (d) => {
      out += d.toString();
      const m = /listening on .*:(\d+)/.exec(out);
      if (m) resolve(Number(m[1]));
    });
    proc.on('exit', (code) => reject(new Error(`relay exited with ${code}: ${log.join('\n')}`)));
  });
  const stop = () => new Promise((resolve) => {
    if (proc.exitCode !== null) return resolve(proc.exitCode);
    proc.on('exit', (code) => resolve(code));
    proc.kill('SIGTERM');
  });
  return { port, url: `http://127.0.0.1:${port}`, log, stop, proc };
}

// A socket.io-client 0.9.16 connection to "/navi" that records every event.
export function sioClient(url) {
  const io = requireNpm('socket.io-client');
  const socket = io.connect(`${url}/navi`, {
    'force new connection': true,
    transports: ['websocket'],
    reconnect: false,
  });
  const events = [];
  const record = (name) => socket.on(name, (...args) => events.push({ name, args }));
  for (const name of ['msg', 'notify', 'joined', 'refused', 'dismissed']) record(name);
  let disconnected = false;
  socket.on('disconnect', () => { disconnected = true; });
  return {
    socket,
    events,
    get sid() { return socket.socket.sessionid; },
    get disconnected() { return disconnected; },
    connected: () => new Promise((resolve, reject) => {
      socket.on('connect', resolve);
      socket.on('error', reject);
    }),
    close: () => socket.socket.disconnect(),
  };
}

// Polls `check` (which may be async) every `every` ms until it returns a truthy
// value, and returns that; fails after the bound.
export async function until(check, what, ms = 10000, every = 10) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, every));
  }
}

// A desktop that created its room, and a phone that joined it.
export async function desktopAndPhone(url) {
  const desktop = sioClient(url);
  await desktop.connected();
  const room = desktop.sid;
  desktop.socket.emit('create', room, null);
  const phone = sioClient(url);
  await phone.connected();
  phone.socket.emit('join', room);
  await until(() => phone.events.find((e) => e.name === 'joined'), 'joined');
  await until(() => desktop.events.find((e) => e.name === 'notify'), 'guest_status');
  return { desktop, phone, room };
}

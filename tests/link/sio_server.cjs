// Real socket.io 0.9.19 server for the desktop client's tests.
// Usage: node sio_server.cjs [--port N] [--heartbeat-timeout T] [--no-heartbeats]
// Prints "PORT n" once listening, then one line per observation:
//   HEARTBEAT <sid> | CONNECT <sid> <endpoint> | EVENT <sid> <name> <args json> | DISCONNECT <sid>
// Reads commands on stdin, one per line:
//   emit <name> <json>   event to every client on /navi
//   raw <frame>          a raw socket.io frame to every client
//   drop                 cut every client's TCP connection
'use strict';
const http = require('http');
const readline = require('readline');
const sio = require('socket.io');
const Transport = require('socket.io/lib/transport');

const argv = process.argv.slice(2);
const opt = (name, dflt) => {
  const i = argv.indexOf(name);
  return i >= 0 ? argv[i + 1] : dflt;
};
const out = (line) => process.stdout.write(line + '\n');

const onMessage = Transport.prototype.onMessage;
Transport.prototype.onMessage = function (packet) {
  if (packet.type === 'heartbeat') out('HEARTBEAT ' + this.id);
  return onMessage.apply(this, arguments);
};

const server = http.createServer();
const io = sio.listen(server, { log: false });
io.set('transports', ['websocket']);
if (argv.includes('--no-heartbeats')) io.disable('heartbeats');
else io.set('heartbeat timeout', Number(opt('--heartbeat-timeout', '60')));

const navi = io.of('/navi');
navi.on('connection', (socket) => {
  out('CONNECT ' + socket.id + ' /navi');
  for (const name of ['create', 'dismiss', 'dismiss_guest', 'ping']) {
    socket.on(name, (...args) => out('EVENT ' + socket.id + ' ' + name + ' ' + JSON.stringify(args)));
  }
  socket.on('disconnect', () => out('DISCONNECT ' + socket.id));
});

const transports = () => Object.values(io.transports).filter((t) => t && t.open);

readline.createInterface({ input: process.stdin }).on('line', (line) => {
  const [cmd, ...rest] = line.split(' ');
  const arg = rest.join(' ');
  if (cmd === 'emit') {
    const [name, ...json] = rest;
    const data = JSON.parse(json.join(' '));
    for (const s of navi.clients()) s.emit(name, data);
  } else if (cmd === 'raw') {
    for (const t of transports()) t.write(arg);
  } else if (cmd === 'drop') {
    for (const t of transports()) t.socket.destroy();
  }
  out('DONE ' + cmd);
});
process.stdin.on('end', () => process.exit(0));

server.listen(Number(opt('--port', '0')), '127.0.0.1', () => out('PORT ' + server.address().port));

// Peers for the link state machine tests: a pairing relay built on the real
// socket.io 0.9.19 server, and phones built on socket.io-client 0.9.16.
// Usage: node link_rooms.cjs [--port N] [--refuse]   (--refuse: every handshake answers 500)
// Prints "PORT n" once listening (the port of the room relay), then one line per observation:
//   EVENT <name> <args json>      an event a desktop sent
//   PHONE <n> <event> <args json> an event phone n heard
// Commands on stdin, each acknowledged with "DONE <cmd>":
//   phone <n> <url> <room>   phone n connects to the relay at url and joins the room
//   send <n> <json>          phone n sends a request ("msg")
//   flood <n> <count> <json> phone n sends the request count times, as fast as it can
//   leave <n>                phone n disconnects
'use strict';
const http = require('http');
const readline = require('readline');
const sio = require('socket.io');
const sioClient = require('socket.io-client');

const argv = process.argv.slice(2);
const opt = (name, dflt) => {
  const i = argv.indexOf(name);
  return i >= 0 ? argv[i + 1] : dflt;
};
const out = (line) => process.stdout.write(line + '\n');

const server = http.createServer();
const io = sio.listen(server, { log: false });
io.set('transports', ['websocket']);
// An error from the authorisation hook makes the server answer the handshake with 500.
if (argv.includes('--refuse')) io.set('authorization', (data, accept) => accept('refused', false));

// room id -> { desktop, phone }
const rooms = new Map();
const navi = io.of('/navi');
navi.on('connection', (socket) => {
  const guestStatus = (room, online) => room.desktop && room.desktop.emit('notify', { type: 'guest_status', online });
  socket.on('create', (id, ...rest) => {
    out('EVENT create ' + JSON.stringify([id, ...rest]));
    rooms.set(id, { desktop: socket, phone: null });
  });
  socket.on('dismiss_guest', (id) => {
    out('EVENT dismiss_guest ' + JSON.stringify([id]));
    const room = rooms.get(id);
    if (room && room.phone) {
      room.phone.emit('dismissed', 'guest');
      room.phone.disconnect();
      room.phone = null;
    }
  });
  socket.on('dismiss', (id) => {
    out('EVENT dismiss ' + JSON.stringify([id]));
    const room = rooms.get(id);
    if (room && room.phone) room.phone.emit('dismissed', 'room');
    rooms.delete(id);
  });
  socket.on('join', (id) => {
    const room = rooms.get(id);
    if (!room) return socket.emit('refused', 'no_room');
    room.phone = socket;
    socket.emit('joined', 'token');
    guestStatus(room, true);
    socket.on('msg', (request) => room.desktop.emit('msg', request));
    socket.on('disconnect', () => {
      if (room.phone === socket) {
        room.phone = null;
        guestStatus(room, false);
      }
    });
  });
});

const phones = new Map();
readline.createInterface({ input: process.stdin }).on('line', (line) => {
  const [cmd, n, ...rest] = line.split(' ');
  if (cmd === 'phone') {
    const [url, room] = rest;
    const socket = sioClient.connect(url + '/navi', { 'force new connection': true, transports: ['websocket'], reconnect: false });
    for (const name of ['joined', 'refused', 'dismissed', 'msg', 'notify']) {
      socket.on(name, (...args) => out(`PHONE ${n} ${name} ${JSON.stringify(args)}`));
    }
    socket.on('connect', () => socket.emit('join', room));
    socket.on('disconnect', () => out(`PHONE ${n} disconnect []`));
    phones.set(n, socket);
  } else if (cmd === 'send') {
    phones.get(n)?.emit('msg', JSON.parse(rest.join(' ')));
  } else if (cmd === 'flood') {
    const [count, ...json] = rest;
    const request = JSON.parse(json.join(' '));
    const socket = phones.get(n);
    let left = Number(count);
    const burst = () => {
      for (let i = 0; i < 50 && left > 0; ++i, --left) socket.emit('msg', request);
      if (left > 0) setImmediate(burst);
    };
    if (socket) burst();
  } else if (cmd === 'leave') {
    phones.get(n)?.disconnect();
  }
  out('DONE ' + cmd);
});
process.stdin.on('end', () => process.exit(0));

server.listen(Number(opt('--port', '0')), '127.0.0.1', () => out('PORT ' + server.address().port));

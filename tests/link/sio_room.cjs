// Room relay on the real socket.io 0.9.19 server, and a phone that echoes,
// for the round-trip benchmark.
//   node sio_room.cjs server            prints "PORT n"
//   node sio_room.cjs phone URL ROOM    joins ROOM, answers every "ping"
// The desktop emits "create" [room, null] and "ping" [seq]; the relay passes
// "ping" to the room's phone, the phone answers "msg" {type: "select", seq},
// and the relay passes that to the desktop as "msg".
'use strict';
const [mode, url, roomId] = process.argv.slice(2);

if (mode === 'server') {
  const http = require('http');
  const server = http.createServer();
  const io = require('socket.io').listen(server, { log: false });
  io.set('transports', ['websocket']);
  // A long benchmark must not trip the server's input byte limit.
  io.set('destroy buffer size', 1e10);
  const rooms = new Map(); // room -> { desktop, phone }
  io.of('/navi').on('connection', (socket) => {
    socket.on('create', (room) => {
      rooms.set(room, { desktop: socket, phone: null });
      socket.room = room;
    });
    socket.on('join', (room) => {
      const r = rooms.get(room);
      if (!r) return;
      r.phone = socket;
      socket.room = room;
      r.desktop.emit('notify', { type: 'guest_status', online: true });
    });
    socket.on('ping', (seq) => {
      const r = rooms.get(socket.room);
      if (r && r.phone) r.phone.emit('ping', seq);
    });
    socket.on('msg', (request) => {
      const r = rooms.get(socket.room);
      if (r && r.phone === socket) r.desktop.emit('msg', request);
    });
  });
  server.listen(0, '127.0.0.1', () => process.stdout.write('PORT ' + server.address().port + '\n'));
  process.stdin.on('end', () => process.exit(0));
  process.stdin.resume();
} else if (mode === 'phone') {
  const io = require('socket.io-client');
  const socket = io.connect(url + '/navi', { transports: ['websocket'], 'force new connection': true });
  socket.on('connect', () => socket.emit('join', roomId));
  socket.on('ping', (seq) => socket.emit('msg', { type: 'select', seq }));
  process.stdin.on('end', () => process.exit(0));
  process.stdin.resume();
}

// A small socket.io protocol-1 client, websocket transport only, one endpoint.
// Packets: "type:id:endpoint[:data]"; 0 disconnect, 1 connect, 2 heartbeat, 5 event.
const PACKET = /^([0-8]):([0-9]*\+?):([^:]*):?([\s\S]*)$/;
const HANDSHAKE = /^([0-9a-zA-Z_-]+):([0-9]*):([0-9]*):(.*)$/;

export class SioClient {
  constructor(endpoint, handlers) {
    this.endpoint = endpoint;
    this.handlers = handlers; // { open(), close(), event(name, args) }
    this.ws = null;
    this.stopped = false;
    this.ready = false;
    this.retryDelay = 1000;
    this.heartbeat = null;
  }

  async connect() {
    if (this.stopped) return;
    try {
      const answer = await fetch(`/socket.io/1/?t=${Date.now()}`, { method: 'POST', cache: 'no-store' });
      if (!answer.ok) throw new Error(`handshake status ${answer.status}`);
      const m = HANDSHAKE.exec((await answer.text()).trim());
      if (!m || !m[4].split(',').includes('websocket')) throw new Error('no websocket transport');
      this.open(m[1], Number(m[2]) || 60);
    } catch (e) {
      this.retry();
    }
  }

  open(sid, heartbeatTimeout) {
    const scheme = location.protocol === 'https:' ? 'wss:' : 'ws:';
    const ws = new WebSocket(`${scheme}//${location.host}/socket.io/1/websocket/${sid}`);
    this.ws = ws;
    ws.onmessage = (e) => this.onFrame(String(e.data));
    ws.onclose = () => {
      if (this.ws !== ws) return;
      this.ws = null;
      if (this.stopped) return;
      clearInterval(this.heartbeat);
      const wasReady = this.ready;
      this.ready = false;
      if (wasReady) this.handlers.close();
      this.retry();
    };
    // Our own heartbeat besides the answers to the server's: keeps idle pages alive.
    clearInterval(this.heartbeat);
    this.heartbeat = setInterval(() => this.send('2::'), Math.max(5, heartbeatTimeout / 2) * 1000);
  }

  onFrame(text) {
    const m = PACKET.exec(text);
    if (!m) return;
    const [, type, , endpoint, data] = m;
    if (type === '1' && endpoint === '') {
      this.send(`1::${this.endpoint}`);
    } else if (type === '1' && endpoint === this.endpoint) {
      this.ready = true;
      this.retryDelay = 1000;
      this.handlers.open();
    } else if (type === '2') {
      this.send('2::');
    } else if (type === '5') {
      let event;
      try { event = JSON.parse(data); } catch { return; }
      if (event && typeof event.name === 'string') this.handlers.event(event.name, Array.isArray(event.args) ? event.args : []);
    } else if (type === '0' && this.ws) {
      this.ws.close();
    }
  }

  retry() {
    if (this.stopped) return;
    const delay = this.retryDelay;
    this.retryDelay = Math.min(this.retryDelay * 2, 10000);
    setTimeout(() => this.connect(), delay);
  }

  send(text) {
    if (this.ws && this.ws.readyState === WebSocket.OPEN) {
      this.ws.send(text);
      return true;
    }
    return false;
  }

  emit(name, ...args) {
    return this.ready && this.send(`5::${this.endpoint}:${JSON.stringify({ name, args })}`);
  }

  stop() {
    this.stopped = true;
    this.ready = false;
    clearInterval(this.heartbeat);
    if (this.ws) {
      this.send('0::');
      this.ws.close();
    }
  }
}

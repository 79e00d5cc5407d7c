// The phone page: joins the room named by "?g=", turns finger or mouse strokes
// into "penwork" requests, commits characters with "select" (by button or after
// a pause) and sends the keys as "commit" requests.
import { SioClient } from './sio.js';
import { CELL, InkBrush } from './ink.js';

const COMMIT_PAUSE_MS = 1200;
const MAX_PAIRS = 8000; // far more than a character needs; the relay takes 32768
const ROOM = /^[0-9a-zA-Z_-]{1,64}$/;
const DEFAULT_INK = '#111111';
const INK = /^#[0-9a-fA-F]{6}$/;
const TOAST_MS = 2500;

const $ = (id) => document.getElementById(id);
const pad = $('pad');
const grid = $('grid');
const inkCanvas = $('ink');
const ink = inkCanvas.getContext('2d');
const brush = new InkBrush(DEFAULT_INK);

let size = 0;       // pad side in CSS pixels = the coordinate units sent
let strokes = [];   // finished strokes of the pending character: [{x, y, t}] in pad units
let current = null; // { id, points, lastTime, brushState }
let commitTimer = 0;
let joined = false;
let token = null;
let toastTimer = 0;

// ---- connection -----------------------------------------------------------

const STATES = {
  connecting: ['connecting', '正在连接…'],
  online: ['online', '已连接电脑'],
  reconnecting: ['connecting', '连接中断，正在重连…'],
  no_room: ['offline', '二维码已失效'],
  busy: ['offline', '已有另一台手机连接'],
  dismissed: ['offline', '已断开'],
  missing: ['offline', '缺少房间号'],
};

function setState(name, notice = '') {
  const [cls, text] = STATES[name];
  $('status').className = `status ${cls}`;
  $('status-text').textContent = text;
  $('notice').hidden = !notice;
  $('notice').textContent = notice;
  document.body.dataset.state = name;
  joined = name === 'online';
  for (const b of document.querySelectorAll('button')) b.disabled = !joined;
  // Without a desktop the pad takes no ink: it says why instead.
  $('veil').hidden = joined;
  $('veil-text').textContent = notice ? `${text}\n${notice}` : text;
  if (!joined && current) {
    current = null;
    redrawInk();
  }
}

function showToast(text) {
  clearTimeout(toastTimer);
  $('toast').textContent = text;
  $('toast').hidden = false;
  toastTimer = setTimeout(() => { $('toast').hidden = true; }, TOAST_MS);
}

function setInk(color) {
  if (!INK.test(color) || color.toLowerCase() === brush.color) return;
  brush.setColor(color.toLowerCase());
  document.body.style.setProperty('--ink', color);
  if (size) {
    brush.prepare(inkCanvas.width / CELL);
    redrawInk();
  }
}

const room = new URLSearchParams(location.search).get('g') || '';
const sio = new SioClient('/navi', {
  open: () => sio.emit('join', room, ...(token ? [token] : [])),
  close: () => setState('reconnecting'),
  event: (name, args) => {
    if (name === 'joined') {
      token = typeof args[0] === 'string' ? args[0] : null;
      setState('online');
      if (strokes.length) sendPenwork();
    } else if (name === 'refused') {
      const reason = args[0] === 'busy' ? 'busy' : 'no_room';
      sio.stop();
      setState(reason, reason === 'busy' ? '请先在电脑上点击“更换设备”' : '请在电脑上重新打开二维码后再扫一次');
    } else if (name === 'dismissed') {
      sio.stop();
      setState('dismissed', args[0] === 'guest' || args[0] === 'replaced' ? '电脑已断开这台手机' : '电脑已结束手写，请重新扫码');
    } else if (name === 'ink') {
      // The desktop's ink colour, sent on joining and on every change.
      if (typeof args[0] === 'string') setInk(args[0]);
    }
  },
});

function send(request) {
  return sio.emit('msg', request);
}

// ---- requests -------------------------------------------------------------

function sendPenwork() {
  const flat = [];
  const intervals = [];
  for (const stroke of strokes) {
    for (const p of stroke) {
      flat.push(p.x, p.y);
      intervals.push(p.t);
    }
    flat.push(-1, 0);
    intervals.push(0);
  }
  send({ type: 'penwork', width: size, height: size, strokes: flat, intervals });
}

function commitCharacter() {
  clearTimeout(commitTimer);
  commitTimer = 0;
  if (!strokes.length) return;
  send({ type: 'select' });
  clearPad();
}

function pressKey(value) {
  if (value === 'backspace' && strokes.length) {
    // The desktop clears its pending strokes on backspace; so do we.
    clearTimeout(commitTimer);
    clearPad();
  } else {
    commitCharacter();
  }
  if (send({ type: 'commit', value }) && value === 'submit') showToast('信笺已发送到电脑');
}

// ---- drawing --------------------------------------------------------------

function pairCount() {
  return strokes.reduce((n, s) => n + s.length + 1, 0) + (current ? current.points.length : 0);
}

function toCell(p) {
  // The desktop decodes with 608 / width and truncation; the page draws the same.
  const f = CELL / size;
  return { x: Math.trunc(p.x * f), y: Math.trunc(p.y * f), t: p.t };
}

function padPoint(e) {
  const r = pad.getBoundingClientRect();
  const clamp = (v) => Math.min(size, Math.max(0, Math.round(v)));
  return { x: clamp(e.clientX - r.left), y: clamp(e.clientY - r.top) };
}

function addPoint(e) {
  const p = padPoint(e);
  const pts = current.points;
  const last = pts[pts.length - 1];
  if (last && last.x === p.x && last.y === p.y) return;
  if (pairCount() >= MAX_PAIRS) return;
  const now = e.timeStamp;
  // Hundredths of a second since the previous sample.
  p.t = last ? Math.min(6000, Math.round((now - current.lastTime) / 10)) : 0;
  current.lastTime = now;
  pts.push(p);
  if (last) brush.drawSegment(ink, toCell(last), toCell(p), current.brushState);
}

pad.addEventListener('pointerdown', (e) => {
  if (current || !size || !joined) return;
  e.preventDefault();
  pad.setPointerCapture(e.pointerId);
  clearTimeout(commitTimer);
  pad.classList.add('written');
  current = { id: e.pointerId, points: [], lastTime: e.timeStamp, brushState: brush.newStroke() };
  addPoint(e);
});

pad.addEventListener('pointermove', (e) => {
  if (!current || e.pointerId !== current.id) return;
  e.preventDefault();
  addPoint(e);
});

function endStroke(e) {
  if (!current || e.pointerId !== current.id) return;
  if (current.points.length) strokes.push(current.points);
  current = null;
  sendPenwork();
  commitTimer = setTimeout(commitCharacter, COMMIT_PAUSE_MS);
}
pad.addEventListener('pointerup', endStroke);
pad.addEventListener('pointercancel', endStroke);

function clearPad() {
  strokes = [];
  ink.clearRect(0, 0, CELL, CELL);
  pad.classList.remove('written');
}

function redrawInk() {
  ink.clearRect(0, 0, CELL, CELL);
  for (const stroke of strokes) {
    const state = brush.newStroke();
    for (let i = 1; i < stroke.length; i++) brush.drawSegment(ink, toCell(stroke[i - 1]), toCell(stroke[i]), state);
  }
}

// The writing grid of the desktop's canvas: border, dashed centre lines, diagonals.
function drawGrid(px) {
  const g = grid.getContext('2d');
  g.setTransform(1, 0, 0, 1, 0, 0);
  g.fillStyle = '#fffbf5';
  g.fillRect(0, 0, px, px);
  const dpr = px / size;
  g.lineWidth = Math.max(1, dpr);
  g.strokeStyle = '#bfa285';
  g.strokeRect(g.lineWidth / 2, g.lineWidth / 2, px - g.lineWidth, px - g.lineWidth);
  g.setLineDash([4 * dpr, 4 * dpr]);
  const mid = px / 2;
  const line = (x0, y0, x1, y1, color) => {
    g.strokeStyle = color;
    g.beginPath();
    g.moveTo(x0, y0);
    g.lineTo(x1, y1);
    g.stroke();
  };
  line(0, mid, px, mid, '#ddc0a0');
  line(mid, 0, mid, px, '#ddc0a0');
  const inset = 8 * dpr;
  line(inset, inset, px - inset, px - inset, '#f2e5d6');
  line(inset, px - inset, px - inset, inset, '#f2e5d6');
}

// Portrait: the pad above two rows of keys. Landscape: the pad takes the height
// and the keys stand beside it. Key labels shrink rather than wrap.
const HEADER = 52;
const KEYS_HEIGHT = 2 * 52 + 3 * 12 + 24; // two rows, gaps, the notice line
const PANEL_MIN = 240;
function layout() {
  const w = window.innerWidth;
  const h = window.innerHeight;
  const landscape = w > h && w - 24 - PANEL_MIN - 16 >= h - HEADER - 12;
  document.body.classList.toggle('landscape', landscape);
  const header = document.querySelector('header').offsetHeight || HEADER;
  let side;
  let panel;
  if (landscape) {
    side = Math.floor(Math.min(h - header - 12, w - 24 - 16 - PANEL_MIN, 560));
    panel = Math.min(360, w - 24 - 16 - side);
  } else {
    side = Math.floor(Math.min(w - 24, h - header - KEYS_HEIGHT - 12, 560));
    panel = side;
  }
  side = Math.max(120, side);
  const root = document.documentElement.style;
  root.setProperty('--pad-size', `${side}px`);
  root.setProperty('--panel-size', `${panel}px`);
  // Six characters ("确定（上屏）") in half of the panel, three keys of two in a third.
  const font = Math.max(12, Math.min(18, Math.floor((panel - 10) / 2 / 7.2), Math.floor((panel - 20) / 3 / 3)));
  root.setProperty('--key-font', `${font}px`);
  if (side === size) return;
  if (size && strokes.length) {
    const f = side / size;
    strokes = strokes.map((s) => s.map((p) => ({ x: Math.round(p.x * f), y: Math.round(p.y * f), t: p.t })));
  }
  size = side;
  const dpr = window.devicePixelRatio || 1;
  const px = Math.round(side * dpr);
  for (const c of [grid, inkCanvas]) c.width = c.height = px;
  drawGrid(px);
  brush.prepare(px / CELL);
  ink.setTransform(px / CELL, 0, 0, px / CELL, 0, 0);
  redrawInk();
}

window.addEventListener('resize', layout);

// ---- buttons --------------------------------------------------------------

// A key acts when the finger lifts over it. Chromium drops the click of a tap
// that follows a stroke ended in motion (it takes the tap for stopping a fling),
// so clicks only stand in for pointers that never came (keyboard, screen reader).
const CLICK_AFTER_TAP_MS = 800;
function onTap(button, action) {
  let down = null;
  let tappedAt = -Infinity;
  button.addEventListener('pointerdown', (e) => {
    if (button.disabled || !e.isPrimary) return;
    down = e.pointerId;
    button.releasePointerCapture?.(e.pointerId);
  });
  button.addEventListener('pointerup', (e) => {
    if (e.pointerId !== down) return;
    down = null;
    if (button.disabled) return;
    tappedAt = e.timeStamp;
    action();
  });
  button.addEventListener('pointerleave', (e) => { if (e.pointerId === down) down = null; });
  button.addEventListener('pointercancel', () => { down = null; });
  button.addEventListener('click', (e) => {
    if (button.disabled || e.timeStamp - tappedAt < CLICK_AFTER_TAP_MS) return;
    action();
  });
}

onTap($('select'), commitCharacter);
for (const b of document.querySelectorAll('button[data-key]')) onTap(b, () => pressKey(b.dataset.key));

layout();
if (ROOM.test(room)) {
  setState('connecting');
  sio.connect();
} else {
  setState('missing', '请用电脑上的二维码打开本页');
}

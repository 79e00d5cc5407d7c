// Brush ink as the desktop draws it: a soft round tip stamped once per unit
// along each segment, its size easing toward a target set by the pen's speed.
// All arithmetic is in the 608-unit glyph cell.
export const CELL = 608;
const MAX_STAMP = 36;

export class InkBrush {
  constructor(color = '#000') {
    this.color = color;
    this.scale = 0;
    this.stamps = [];
  }

  // Stamps are made at screen resolution: k cell units wide = k * scale pixels.
  prepare(scale) {
    if (scale === this.scale) return;
    this.scale = scale;
    const tip = this.makeTip(Math.max(80, Math.ceil(MAX_STAMP * scale)));
    this.stamps = [null];
    for (let k = 1; k <= MAX_STAMP; k++) {
      const px = Math.max(1, Math.round(k * scale));
      const c = document.createElement('canvas');
      c.width = c.height = px;
      const g = c.getContext('2d');
      g.imageSmoothingQuality = 'high';
      g.drawImage(tip, 0, 0, px, px);
      this.stamps.push(c);
    }
  }

  // An ink blot: opaque inside, a soft and slightly uneven edge.
  makeTip(size) {
    const c = document.createElement('canvas');
    c.width = c.height = size;
    const g = c.getContext('2d');
    const r = size / 2;
    const grad = g.createRadialGradient(r, r, 0, r, r, r);
    grad.addColorStop(0, 'rgba(0,0,0,1)');
    grad.addColorStop(0.55, 'rgba(0,0,0,0.95)');
    grad.addColorStop(0.8, 'rgba(0,0,0,0.45)');
    grad.addColorStop(1, 'rgba(0,0,0,0)');
    g.fillStyle = grad;
    g.beginPath();
    for (let i = 0; i <= 48; i++) {
      const a = (i / 48) * Math.PI * 2;
      const wobble = 0.94 + 0.06 * Math.sin(a * 5 + 1.3) * Math.cos(a * 3);
      g.lineTo(r + Math.cos(a) * r * wobble, r + Math.sin(a) * r * wobble);
    }
    g.fill();
    g.globalCompositeOperation = 'source-in';
    g.fillStyle = this.color;
    g.fillRect(0, 0, size, size);
    return c;
  }

  // A new colour takes effect at the next prepare().
  setColor(color) {
    this.color = color;
    this.scale = 0;
  }

  newStroke() {
    return { u: 34.2 };
  }

  // Stamps the segment a -> b ({x, y, t} in cell units) onto ctx, whose
  // transform maps cell units to the canvas.
  drawSegment(ctx, a, b, stroke) {
    const term = (d, at) => (at === 0 ? (d === 0 ? 0 : Infinity) : d / at);
    let h = (term(Math.abs(a.x - b.x), a.x) + term(Math.abs(a.y - b.y), a.y)) * 0.5;
    h = Math.min(0.5, Math.max(0.05, h));
    const s = Math.min(5, Math.max(1, a.t));
    const target = ((8 * s + 60) / 100) * ((1 - h) * 36);
    let u = stroke.u;
    let v = target * 0.5;
    const dx = b.x - a.x;
    const dy = b.y - a.y;
    const length = Math.sqrt(dx * dx + dy * dy);
    const m = Math.trunc(length + 0.5);
    const sin = length > 0 ? dx / length : 0;
    const cos = length > 0 ? dy / length : 0;
    const shrink = u > target;
    for (let j = 0; j < Math.max(1, m); j++) {
      if (shrink && u > target) { u -= 0.2; v = u * 0.5; }
      if (!shrink && target > u) { u += 0.2; v = u * 0.5; }
      const x = Math.trunc(sin * j - v) + a.x;
      const y = Math.trunc(cos * j - v) + a.y;
      const e = Math.min(MAX_STAMP, Math.max(1, Math.trunc(u + 0.5)));
      ctx.drawImage(this.stamps[e], x, y, e, e);
    }
    stroke.u = u;
  }
}

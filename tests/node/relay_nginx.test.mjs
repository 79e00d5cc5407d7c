// The relay behind nginx as the README sets it up: dist/nginx/quillnote-relay.conf
// (only the port, the upstream and the certificate changed) terminates TLS with a
// self-signed certificate; the phone page, the socket.io handshake and its
// websocket upgrade go through it to our relay (run with the options its settings
// file ships), and a character written on the page in headless Chromium reaches a
// desktop connected over wss. The program itself, with svrpoint=https://... in
// its endpoints file and the test certificate in SSL_CERT_FILE, pairs a phone
// through it.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import https from 'node:https';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { launchChromium } from './lib/chromium.mjs';
import { binaryDir, sourceDir } from './lib/npm.mjs';
import { codeShown, quillnoteHome, scanCode, startQuillnote, stats } from './lib/phone_flow.mjs';
import { sioClient, startRelay, until } from './lib/relay.mjs';

// socket.io-client 0.9 in Node has no option for a certificate of its own: trust the test's.
process.env.NODE_TLS_REJECT_UNAUTHORIZED = '0';

const nginxBinary = ['/usr/sbin/nginx', '/usr/bin/nginx'].find((p) => fs.existsSync(p));

function freePort() {
  return new Promise((resolve) => {
    const s = net.createServer().listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

// The program of the build tree beside an endpoints file of its own, with its helpers.
function programWithEndpoints(folder, endpoints) {
  const built = path.join(binaryDir, 'app');
  fs.mkdirSync(folder, { recursive: true });
  const program = path.join(folder, 'Quillnote');
  try {
    fs.linkSync(path.join(built, 'Quillnote'), program);
  } catch {
    fs.copyFileSync(path.join(built, 'Quillnote'), program);
    fs.chmodSync(program, 0o755);
  }
  for (const name of fs.readdirSync(built)) {
    if (name !== 'Quillnote' && !name.endsWith('.a') && fs.statSync(path.join(built, name)).isFile()) {
      fs.symlinkSync(path.join(built, name), path.join(folder, name));
    }
  }
  fs.writeFileSync(`${program}.ini`, endpoints);
  return program;
}

function get(url) {
  return new Promise((resolve, reject) => {
    https.get(url, { rejectUnauthorized: false }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks).toString() }));
    }).on('error', reject);
  });
}

// The documented site, pointed at this test's port, relay and certificate.
function siteConfig(port, relayPort, dir) {
  const text = fs.readFileSync(path.join(sourceDir, 'dist', 'nginx', 'quillnote-relay.conf'), 'utf8');
  const replaced = text
    .replace('listen 443 ssl;', `listen 127.0.0.1:${port} ssl;`)
    .replace('listen [::]:443 ssl;\n', '')
    .replace('proxy_pass http://127.0.0.1:8080;', `proxy_pass http://127.0.0.1:${relayPort};`)
    .replace('/etc/ssl/certs/quillnote-relay.pem', path.join(dir, 'cert.pem'))
    .replace('/etc/ssl/private/quillnote-relay.key', path.join(dir, 'key.pem'));
  for (const needle of [`127.0.0.1:${port} ssl`, `127.0.0.1:${relayPort};`, 'cert.pem', 'key.pem']) {
    assert.ok(replaced.includes(needle), `the documented site still has the line for ${needle}`);
  }
  return replaced;
}

describe('relay behind nginx with TLS', { skip: !nginxBinary && 'nginx is not installed' }, () => {
  let dir;
  let relay;
  let nginx;
  let port;
  let browser;
  const nginxLog = [];

  before(async () => {
    dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qn-nginx-'));
    execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '2', '-subj', '/CN=localhost',
      '-addext', 'subjectAltName=IP:127.0.0.1,DNS:localhost',
      '-keyout', path.join(dir, 'key.pem'), '-out', path.join(dir, 'cert.pem')], { stdio: 'ignore' });
    // With the options the service's settings file ships, which trust nginx on loopback.
    const settings = fs.readFileSync(path.join(sourceDir, 'dist', 'quillnote-relay.default'), 'utf8');
    const shipped = /^QUILLNOTE_RELAY_OPTIONS=(.*)$/m.exec(settings)[1].split(/\s+/).filter(Boolean);
    assert.ok(shipped.includes('--trusted-proxy'), 'the settings file trusts the local proxy');
    relay = await startRelay({ args: shipped });
    port = await freePort();
    fs.writeFileSync(path.join(dir, 'site.conf'), siteConfig(port, relay.port, dir));
    const temp = (name) => `${name} ${path.join(dir, name)};`;
    fs.writeFileSync(path.join(dir, 'nginx.conf'), [
      'daemon off;', 'master_process off;', 'worker_processes 1;', `pid ${dir}/nginx.pid;`, `error_log ${dir}/error.log info;`,
      'events { worker_connections 64; }',
      'http {',
      `  access_log ${dir}/access.log;`,
      `  ${temp('client_body_temp_path')} ${temp('proxy_temp_path')} ${temp('fastcgi_temp_path')}`,
      `  ${temp('uwsgi_temp_path')} ${temp('scgi_temp_path')}`,
      `  include ${dir}/site.conf;`,
      '}', ''].join('\n'));
    nginx = spawn(nginxBinary, ['-p', dir, '-c', path.join(dir, 'nginx.conf'), '-e', path.join(dir, 'error.log')],
      { stdio: ['ignore', 'pipe', 'pipe'] });
    nginx.stderr.on('data', (d) => nginxLog.push(d.toString()));
    await until(() => nginx.exitCode !== null || fs.existsSync(path.join(dir, 'nginx.pid')), 'nginx to start', 15000);
    assert.equal(nginx.exitCode, null, `nginx ended: ${nginxLog.join('')}`);
    for (let tries = 0; ; ++tries) {
      if (await get(`https://127.0.0.1:${port}/socket.io/1/`).catch(() => null)) break;
      assert.ok(tries < 150 && nginx.exitCode === null, `nginx does not answer: ${nginxLog.join('')}`);
      await new Promise((r) => setTimeout(r, 100));
    }
    browser = await launchChromium();
  });

  after(async () => {
    await browser?.close();
    if (nginx && nginx.exitCode === null) {
      const ended = new Promise((r) => nginx.on('exit', r));
      nginx.kill('SIGQUIT');
      await ended;
    }
    assert.equal(await relay?.stop(), 0);
    if (dir) fs.rmSync(dir, { recursive: true, force: true });
  });

  it('serves the phone page over https as the relay serves it', async () => {
    const direct = await fetch(`${relay.url}/imetools/letter/index.html`).then((r) => r.text());
    const proxied = await get(`https://127.0.0.1:${port}/imetools/letter/index.html`);
    assert.equal(proxied.status, 200);
    assert.equal(proxied.body, direct);
  });

  it('carries the socket.io handshake and the websocket upgrade: a character written on the phone reaches the desktop', async () => {
    const url = `https://127.0.0.1:${port}`;
    const desktop = sioClient(url);
    await desktop.connected();
    desktop.socket.emit('create', desktop.sid, null);
    const context = await browser.newContext({ ignoreHTTPSErrors: true, viewport: { width: 390, height: 844 }, hasTouch: true });
    const page = await context.newPage();
    await page.goto(`${url}/imetools/letter/index.html?g=${desktop.sid}`);
    await page.waitForSelector('#status.online', { timeout: 30000 });
    const box = await page.locator('#pad').boundingBox();
    await page.mouse.move(box.x + 40, box.y + 50);
    await page.mouse.down();
    await page.mouse.move(box.x + 200, box.y + 220, { steps: 6 });
    await page.mouse.up();
    const penwork = await until(() => desktop.events.find((e) => e.name === 'msg' && e.args[0].type === 'penwork'),
      'penwork through nginx', 20000);
    assert.deepEqual(penwork.args[0].strokes.slice(0, 2), [40, 50]);
    await context.close();
    desktop.close();

    // Both websockets were upgrades through nginx: 101 in its access log, written as each one closes.
    const upgrades = () => fs.readFileSync(path.join(dir, 'access.log'), 'utf8').split('\n')
      .filter((l) => / "GET \/socket\.io\/1\/websocket\/\S+ HTTP\/1\.1" 101 /.test(l));
    await until(() => upgrades().length >= 2, 'two websocket upgrades in the access log', 15000);
  });

  it('pairs a phone with the program whose svrpoint is the https address',
    { skip: !process.env.DISPLAY && 'needs an X display (./dev test provides one)' }, async () => {
      const url = `https://127.0.0.1:${port}`;
      const program = programWithEndpoints(path.join(dir, 'bin'),
        `[endpoints]\nsvrpoint=${url}/\nwebpoint=${url}/imetools/letter/index.html?g=\n`);
      const env = quillnoteHome(path.join(dir, 'home'), { SSL_CERT_FILE: path.join(dir, 'cert.pem') });
      const { app, wid, log } = await startQuillnote(program, env);
      try {
        const code = new URL(await scanCode(wid, path.join(dir, 'scan.png')));
        assert.equal(code.origin, url);
        // The room exists, so the program's own handshake (POST, HTTP/1.0) went through nginx.
        const access = () => fs.readFileSync(path.join(dir, 'access.log'), 'utf8');
        assert.match(access(), / "POST \/socket\.io\/1\/ HTTP\/1\.0" 200 /);
        const context = await browser.newContext({ ignoreHTTPSErrors: true, viewport: { width: 390, height: 844 }, hasTouch: true });
        const page = await context.newPage();
        await page.goto(code.href);
        await page.waitForSelector('#status.online', { timeout: 30000 });
        // The program heard the phone come online over its wss connection: cloud input on, the code gone.
        await until(() => stats(env.XDG_DATA_HOME).includes('Status=ModeStat Cloud=True'), 'cloud input on', 30000);
        await until(() => !codeShown(path.join(dir, 'closed.png')), 'the scan dialog to close', 30000);
        await context.close();
      } finally {
        if (app.exitCode === null) {
          const quit = spawn(program, ['--quit'], { env, stdio: 'ignore' });
          await new Promise((r) => quit.on('exit', r));
          await until(() => app.exitCode !== null, 'Quillnote to quit', 20000).catch(() => app.kill('SIGKILL'));
        }
        if (app.exitCode) console.log(log.join('\n'));
      }
    });
});

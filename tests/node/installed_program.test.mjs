// The Debian package as a user gets it: unpacked into a temporary root (as
// dpkg does, without the maintainer scripts), its files where desktops and
// systemd look for them and accepted by their validators, and the installed
// program pairing a phone and pasting. ./dev test builds the package and names
// it in QN_PACKAGE_DEB.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { after, before, describe, it } from 'node:test';
import { describePhoneFlow } from './lib/phone_flow.mjs';
import { handshake, usage } from './lib/rawpeer.mjs';
import { startRelay, until } from './lib/relay.mjs';

const deb = process.env.QN_PACKAGE_DEB;
const skip = !deb && 'QN_PACKAGE_DEB names no package (./dev test builds one)';
const root = fs.mkdtempSync(path.join(os.tmpdir(), 'qn-installed-'));
const run = (cmd, args) => execFileSync(cmd, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
const usr = (p) => path.join(root, 'usr', p);
const appId = 'com.vantor.Quillnote';
const multiarch = run('dpkg-architecture', ['-qDEB_HOST_MULTIARCH']).trim();

// Width and height from a PNG header.
function pngSize(file) {
  const b = fs.readFileSync(file);
  assert.equal(b.subarray(1, 4).toString(), 'PNG', file);
  return [b.readUInt32BE(16), b.readUInt32BE(20)];
}

// Every file the package unpacks, mapped path -> true.
let unpacked = new Set();
if (deb) {
  run('dpkg-deb', ['-x', deb, root]);
  unpacked = new Set(run('dpkg-deb', ['-c', deb]).split('\n').map((l) => l.split(/\s+/).pop()?.replace(/^\./, '')));
}
after(() => fs.rmSync(root, { recursive: true, force: true }));

describe('the Debian package', { skip }, () => {
  it('holds the program, its helpers and libvtxlog.so where the program looks for them', () => {
    for (const p of ['/usr/bin/Quillnote', '/usr/bin/quillnote-relay', '/usr/libexec/quillnote/quillnote-clipkeeper',
      `/usr/lib/${multiarch}/quillnote/libvtxlog.so`]) {
      assert.ok(unpacked.has(p), `${p} in the package`);
    }
    for (const p of ['/usr/bin/Quillnote', '/usr/bin/quillnote-relay', '/usr/libexec/quillnote/quillnote-clipkeeper']) {
      fs.accessSync(path.join(root, p), fs.constants.X_OK);
    }
    // Test tools and build tools stay out.
    for (const p of unpacked) assert.ok(!/paste-target|preview-driver|qn_svg2png|qr-text/.test(p), `${p} is not for users`);
  });

  it('depends on the libraries dpkg-shlibdeps found and names the rest', () => {
    const depends = run('dpkg-deb', ['-f', deb, 'Depends']).trim();
    for (const lib of ['libqt6widgets6', 'libqt6gui6', 'libqt6core6', 'libc6', 'libjsoncpp25', 'libssl3', 'qt6-qpa-plugins',
      'fonts-arphic-uming']) {
      assert.match(depends, new RegExp(`(^|, )${lib}\\b`), `${lib} in: ${depends}`);
    }
    assert.doesNotMatch(depends, /libasan|libubsan|-dev\b/, depends);
    const conffiles = execFileSync('sh', ['-c', `dpkg-deb --ctrl-tarfile "${deb}" | tar -xO ./conffiles`], { encoding: 'utf8' });
    assert.equal(conffiles.trim(), '/etc/default/quillnote-relay');
  });

  it('documents itself as Debian asks, and lintian finds nothing to warn about', () => {
    const doc = usr('share/doc/quillnote');
    assert.match(fs.readFileSync(path.join(doc, 'copyright'), 'utf8'), /^Format: https:\/\/www\.debian\.org\/doc\/packaging-manuals\/copyright-format\/1\.0\//);
    const version = run('dpkg-deb', ['-f', deb, 'Version']).trim();
    const changelog = zlib.gunzipSync(fs.readFileSync(path.join(doc, 'changelog.gz'))).toString();
    assert.ok(changelog.startsWith(`quillnote (${version}) `), `the changelog's newest entry is ${version}`);
    for (const program of ['Quillnote', 'quillnote-relay']) {
      const page = zlib.gunzipSync(fs.readFileSync(usr(`share/man/man1/${program}.1.gz`))).toString();
      assert.match(page, new RegExp(`^\\.TH ${program.toUpperCase()} 1 `, 'm'));
    }
    // Also checks the manual pages with man, the control file and the maintainer scripts.
    const lint = spawnSync('lintian', ['--fail-on', 'error,warning', '--tag-display-limit', '0', deb], { encoding: 'utf8' });
    assert.equal(lint.status, 0, `lintian:\n${lint.stdout}${lint.stderr}`);
    console.log(lint.stdout.trim() || 'lintian: nothing to report');
  });

  it('has a valid menu entry, AppStream metadata and icons at the usual sizes', () => {
    run('desktop-file-validate', [usr(`share/applications/${appId}.desktop`)]);
    const metainfo = usr(`share/metainfo/${appId}.metainfo.xml`);
    run('appstreamcli', ['validate', '--no-net', metainfo]);
    const text = fs.readFileSync(metainfo, 'utf8');
    assert.match(text, /<screenshot type="default">[\s\S]*<image>https:\/\/[^<]+\.png<\/image>/);
    assert.match(text, /<release version="\d+\.\d+" date="\d{4}-\d\d-\d\d">/);
    for (const size of [16, 22, 24, 32, 48, 64, 128, 256]) {
      assert.deepEqual(pngSize(usr(`share/icons/hicolor/${size}x${size}/apps/${appId}.png`)), [size, size]);
    }
    assert.match(fs.readFileSync(usr(`share/icons/hicolor/scalable/apps/${appId}.svg`), 'utf8'), /<svg[^>]*viewBox/);
  });

  it('runs the relay as a hardened service with its settings from /etc/default', () => {
    const unit = usr('lib/systemd/system/quillnote-relay.service');
    const text = fs.readFileSync(unit, 'utf8');
    for (const line of ['DynamicUser=yes', 'StateDirectory=quillnote-relay', 'EnvironmentFile=-/etc/default/quillnote-relay',
      'ExecStart=/usr/bin/quillnote-relay --listen ${QUILLNOTE_RELAY_LISTEN} $QUILLNOTE_RELAY_OPTIONS']) {
      assert.ok(text.split('\n').includes(line), line);
    }
    assert.match(fs.readFileSync(path.join(root, 'etc/default/quillnote-relay'), 'utf8'), /^QUILLNOTE_RELAY_LISTEN=127\.0\.0\.1:8080$/m);
    // The exposure systemd gives the unit: 0 (safe) to 10 (unsafe); it fails above 1.5 (threshold in tenths).
    const report = run('systemd-analyze', ['security', '--offline=true', '--no-pager', '--threshold=15', unit]);
    const score = /Overall exposure level for quillnote-relay\.service: (\d+\.\d+) (\S+)/.exec(report);
    assert.ok(score, report);
    console.log(`systemd-analyze security: ${score[1]} ${score[2]}`);
  });

  // Built without sanitizers, the shipped relay can be starved of descriptors
  // for real: lowered from outside, its limit no longer leaves it a spare one.
  it('has a relay that waits for descriptors without spinning and accepts once they are back', async () => {
    const relay = await startRelay({ binary: usr('bin/quillnote-relay') });
    try {
      const pid = String(relay.proc.pid);
      const open = new Set(fs.readdirSync(`/proc/${pid}/fd`).map(Number));
      let lowestFree = 0;
      while (open.has(lowestFree)) lowestFree++;
      const [soft, hard] = run('prlimit', ['--pid', pid, '--nofile', '--raw', '--noheadings', '--output', 'SOFT,HARD']).trim().split(/\s+/);
      run('prlimit', ['--pid', pid, `--nofile=${lowestFree}:${hard}`]);
      const before = usage(pid);
      const start = Date.now();
      const answer = handshake(relay.port);
      const failures = () => relay.log.filter((l) => l.includes('accept failed')).length;
      await until(() => failures() >= 5, 'accepts failing for want of descriptors');
      const share = (usage(pid).cpu - before.cpu) / ((Date.now() - start) / 1000);
      run('prlimit', ['--pid', pid, `--nofile=${soft}:${hard}`]);
      assert.ok(share < 0.5, `CPU share while out of descriptors: ${share.toFixed(2)}`);
      assert.equal((await answer).status, 200, 'the waiting client is answered');
    } finally {
      assert.equal(await relay.stop(), 0);
    }
  });
});

// The installed program on the test's display, found through the unpacked root only.
describePhoneFlow('the installed program pairs a phone and pastes', {
  quillnote: path.join(root, 'usr', 'bin', 'Quillnote'),
  shotsName: 'installed-e2e',
  skip,
  whileRunning: (pid) => {
    const maps = fs.readFileSync(`/proc/${pid}/maps`, 'utf8');
    assert.ok(maps.includes(`${root}/usr/lib/${multiarch}/quillnote/libvtxlog.so`), 'the program loaded the log library it ships');
  },
  afterQuit: async () => {
    // The letter outlives the program: the keeper from libexec took it over.
    const png = execFileSync('xclip', ['-selection', 'clipboard', '-t', 'image/png', '-o'], { timeout: 15000 });
    assert.equal(png.subarray(1, 4).toString(), 'PNG', 'the clipboard keeper serves the letter after exit');
    execFileSync('xclip', ['-selection', 'clipboard'], { input: 'end of test', stdio: ['pipe', 'ignore', 'ignore'] });
  },
});

#!/usr/bin/env bash
# Installs the Debian package on a bare Debian 12 (a fresh debootstrap minbase
# root, entered with chroot) and checks that what it installs runs there: the
# package's Depends alone must bring everything such a system lacks.
#
#   sudo tools/throwaway-install.sh [quillnote_*.deb]     (default: build/package/package/)
#
# It reports the package's size and Depends line and how many packages apt
# pulled in, starts /usr/bin/Quillnote on an X display (the one in $DISPLAY, or
# its own Xvfb) until its window shows and its log says it started, and starts
# quillnote-relay and asks it for a socket.io handshake. With QN_PHONE_FLOW=1 it
# also pairs a phone (headless Chromium) with the installed program and pastes
# the letter, using the end-to-end test of tests/node (run `./dev test` once
# first: it needs build/test's npm packages and paste-target).
#
# QN_THROWAWAY_DIR (default /tmp/quillnote-throwaway) holds the root, the apt
# log, the program's log and a screenshot; the root is unmounted and deleted at
# the end (QN_THROWAWAY_KEEP=1 keeps it, unmounted). QN_THROWAWAY_MIRROR
# chooses the Debian mirror; QN_THROWAWAY_APT_OPTIONS adds apt-get install
# options (--no-install-recommends shows that Depends alone suffice). Not part
# of ./dev test: it needs root and downloads about 180 MB.
# shellcheck disable=SC2016 # dpkg-query formats are for dpkg-query, not the shell
set -euo pipefail

REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
WORK=${QN_THROWAWAY_DIR:-/tmp/quillnote-throwaway}
ROOT=$WORK/root
MIRROR=${QN_THROWAWAY_MIRROR:-http://deb.debian.org/debian}
DEB=${1:-$(find "$REPO/build/package/package" -name 'quillnote_*.deb' 2>/dev/null | sort | tail -n 1)}

say() { printf '[throwaway] %s\n' "$*" >&2; }
fail() { say "FAILED: $*"; exit 1; }

[ "$(id -u)" -eq 0 ] || fail "run as root (debootstrap, mount, chroot)"
[ -f "$DEB" ] || fail "no package (build one with ./dev package, or name it)"
for tool in debootstrap xdotool curl; do command -v $tool >/dev/null || fail "$tool is missing (apt-get install $tool)"; done
DEB=$(readlink -f "$DEB")

MOUNTS=()
PIDS=()
XVFB_PID=""
cleanup() {
  set +e
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null; done
  # What the installed programs left running inside (the clipboard keeper, say).
  for proc in /proc/[0-9]*; do
    [ "$(readlink "$proc/root" 2>/dev/null)" = "$ROOT" ] && kill "${proc#/proc/}" 2>/dev/null
  done
  sleep 0.5
  for proc in /proc/[0-9]*; do
    [ "$(readlink "$proc/root" 2>/dev/null)" = "$ROOT" ] && kill -9 "${proc#/proc/}" 2>/dev/null
  done
  local i
  for ((i = ${#MOUNTS[@]} - 1; i >= 0; --i)); do
    umount "${MOUNTS[i]}" || umount -l "${MOUNTS[i]}"
  done
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null
  # Never delete through a mount that is still there.
  if findmnt -rn -o TARGET | grep -q "^$ROOT/"; then
    say "mounts under $ROOT remain; not deleting it"
  elif [ "${QN_THROWAWAY_KEEP:-}" != 1 ]; then
    rm -rf --one-file-system "$ROOT"
  fi
}
trap cleanup EXIT

bind() {
  mkdir -p "$ROOT$2"
  mount ${3:+-o "$3"} --bind "$1" "$ROOT$2"
  MOUNTS+=("$ROOT$2")
}
inside() { chroot "$ROOT" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }
# In the background; chroot and env exec, so $! is then the program's own pid.
inside_bg() { chroot "$ROOT" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@" & }

# --- a bare Debian 12 -----------------------------------------------------------
if findmnt -rn -o TARGET | grep -q "^$ROOT/"; then fail "$ROOT still has mounts from an earlier run"; fi
rm -rf --one-file-system "$ROOT"
mkdir -p "$WORK/cache"
say "debootstrap --variant=minbase bookworm into $ROOT"
debootstrap --variant=minbase --cache-dir="$WORK/cache" bookworm "$ROOT" "$MIRROR" >"$WORK/debootstrap.log" 2>&1 ||
  fail "debootstrap (see $WORK/debootstrap.log)"
mount -t proc proc "$ROOT/proc" && MOUNTS+=("$ROOT/proc")
mount -t sysfs sysfs "$ROOT/sys" && MOUNTS+=("$ROOT/sys")
bind /dev /dev
bind /dev/pts /dev/pts
bind /dev/shm /dev/shm
bind /tmp/.X11-unix /tmp/.X11-unix
cp /etc/resolv.conf "$ROOT/etc/resolv.conf"

# --- the install ------------------------------------------------------------------
say "package: $(basename "$DEB"), $(stat -c %s "$DEB") bytes"
say "Depends: $(dpkg-deb -f "$DEB" Depends)"
cp "$DEB" "$ROOT/root/"
before=$(inside dpkg-query -W -f='${Package}\n' | wc -l)
inside apt-get update -qq >"$WORK/apt.log" 2>&1 || fail "apt-get update (see $WORK/apt.log)"
bare=$(inside apt-get install -s --no-install-recommends "./root/$(basename "$DEB")" | grep -c '^Inst ')
say "without Recommends apt would install $bare packages"
# shellcheck disable=SC2086 # options, split on purpose
inside env DEBIAN_FRONTEND=noninteractive apt-get install -y ${QN_THROWAWAY_APT_OPTIONS:-} "./root/$(basename "$DEB")" >>"$WORK/apt.log" 2>&1 ||
  fail "apt-get install (see $WORK/apt.log)"
after=$(inside dpkg-query -W -f='${Package}\n' | wc -l)
say "apt installed $((after - before)) packages ($before before, $after after); $(grep -E '^[0-9]+ upgraded' "$WORK/apt.log")"
inside dpkg-query -W -f='${Status}' quillnote | grep -q 'install ok installed' || fail "quillnote is not installed"

# Every shared library the installed programs link must be found.
for f in /usr/bin/Quillnote /usr/bin/quillnote-relay "$ROOT"/usr/libexec/quillnote/* "$ROOT"/usr/lib/*/quillnote/*.so; do
  f=${f#"$ROOT"}
  missing=$(inside ldd "$f" | grep 'not found' || true)
  [ -z "$missing" ] || fail "$f: $missing"
done

# --- the program on a display -------------------------------------------------------
if [ -z "${DISPLAY:-}" ]; then
  n=64
  while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
  XVFB_PID=$!
  export DISPLAY=":$n"
  for _ in $(seq 1 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
  if command -v openbox >/dev/null; then
    openbox --sm-disable >/dev/null 2>&1 &
    PIDS+=($!)
    # A window mapped while the window manager takes over the screen can stay unmanaged and unseen.
    for _ in $(seq 1 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break; sleep 0.1; done
  fi
fi
say "display $DISPLAY"

# Polls "$@" every 0.2 s for up to $1 seconds.
poll() {
  local seconds=$1; shift
  for _ in $(seq 1 $((seconds * 5))); do "$@" && return 0; sleep 0.2; done
  return 1
}

inside mkdir -p -m 0700 /root/run
inside_bg env DISPLAY="$DISPLAY" XDG_RUNTIME_DIR=/root/run /usr/bin/Quillnote >"$WORK/Quillnote.out" 2>&1
app=$!
PIDS+=("$app")
log=$ROOT/root/run/vtxlog/Quillnote.log
window_shows() { xdotool search --onlyvisible --pid "$app" --name '墨笺' >/dev/null 2>&1; }
if ! poll 60 window_shows; then
  cp "$log" "$WORK/Quillnote.log" 2>/dev/null
  command -v import >/dev/null && import -window root "$WORK/screenshot.png"
  cat "$WORK/Quillnote.out" >&2
  kill -0 "$app" 2>/dev/null && fail "no Quillnote window (the program runs; see $WORK)"
  fail "no Quillnote window (the program ended; see $WORK)"
fi
log_says_started() { grep -q 'Quillnote 启动' "$log" 2>/dev/null; }
poll 30 log_says_started || fail "the program's log has no start line"
say "Quillnote is up: $(grep 'Quillnote 启动' "$log" | tail -n 1)"
cp "$log" "$WORK/Quillnote.log"
command -v import >/dev/null && import -window root "$WORK/screenshot.png" && say "screenshot: $WORK/screenshot.png"
inside env DISPLAY="$DISPLAY" XDG_RUNTIME_DIR=/root/run /usr/bin/Quillnote --quit >/dev/null 2>&1 || true
poll 20 sh -c "! kill -0 $app 2>/dev/null" || fail "Quillnote --quit did not end the program"
wait "$app" || fail "Quillnote ended with status $?"

# --- the relay ---------------------------------------------------------------------
inside_bg /usr/bin/quillnote-relay --listen 127.0.0.1:0 >"$WORK/relay.out" 2>&1
PIDS+=($!)
relay_listens() { grep -q '^listening on ' "$WORK/relay.out"; }
poll 20 relay_listens || { cat "$WORK/relay.out" >&2; fail "quillnote-relay did not start"; }
address=$(sed -n 's/^listening on //p' "$WORK/relay.out" | head -n 1)
handshake=$(curl -fsS "http://$address/socket.io/1/?t=1") || fail "no handshake from the relay at $address"
[[ $handshake =~ ^[^:]+:[0-9]*:[0-9]*:.*websocket ]] || fail "unexpected handshake: $handshake"
say "relay on $address answers the handshake: $handshake"

# --- pairing and pasting, end to end ------------------------------------------------
if [ "${QN_PHONE_FLOW:-}" = 1 ]; then
  [ -d "$REPO/build/test/node/node_modules" ] || fail "QN_PHONE_FLOW needs ./dev test's build/test"
  # The test's files live in the root's /tmp, so their paths work on both sides
  # once the wrapper drops the root's prefix.
  e2e=$ROOT/tmp/e2e
  mkdir -p "$e2e"
  cat >"$e2e/Quillnote" <<EOF
#!/bin/sh
for v in XDG_DATA_HOME XDG_CONFIG_HOME XDG_RUNTIME_DIR; do
  eval "value=\\\${\$v:-}"
  export "\$v=\${value#$ROOT}"
done
exec chroot "$ROOT" /usr/bin/Quillnote "\$@"
EOF
  chmod +x "$e2e/Quillnote"
  cat >"$e2e/throwaway.test.mjs" <<EOF
import { describePhoneFlow } from '$REPO/tests/node/lib/phone_flow.mjs';
describePhoneFlow('the program installed on a bare Debian 12 pairs a phone and pastes',
  { quillnote: '$e2e/Quillnote', shotsName: 'throwaway-e2e' });
EOF
  (cd "$REPO" && TMPDIR=$e2e NODE_PATH="$REPO/build/test/node/node_modules" QN_BINARY_DIR="$REPO/build/test" QN_SOURCE_DIR="$REPO" \
    node --test --test-reporter=tap "$e2e/throwaway.test.mjs") >"$WORK/phone-flow.out" 2>&1 ||
    { tail -n 40 "$WORK/phone-flow.out" >&2; fail "the phone flow (see $WORK/phone-flow.out)"; }
  say "phone flow passed: $(grep -E '^# (pass|fail) ' "$WORK/phone-flow.out" | tr '\n' ' ')"
  say "screenshots: $REPO/build/test/throwaway-e2e"
fi

say "all good"

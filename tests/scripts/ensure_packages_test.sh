#!/usr/bin/env bash
# Runs scripts/ensure_packages.sh with a PATH of stand-ins (dpkg-query, id,
# apt-get, sudo) so nothing is installed, and checks what it does in each
# case: all present, missing as root, missing with sudo, missing with
# neither root nor sudo.
# usage: ensure_packages_test.sh SOURCE_DIR
set -uo pipefail
script="$1/scripts/ensure_packages.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# make_bin DIR UID WITH_SUDO: stand-ins in DIR.  dpkg-query reports every
# package installed except those named in $MISSING; apt-get and sudo append
# their command line to $work/calls.
make_bin() {
  local dir=$1 uid=$2 with_sudo=$3
  mkdir -p "$dir"
  ln -s "$(command -v grep)" "$dir/grep"
  cat >"$dir/dpkg-query" <<'STUB'
#!/bin/bash
pkg="${!#}"
for m in $MISSING; do [ "$m" = "$pkg" ] && { echo -n "unknown ok not-installed"; exit 1; }; done
echo -n "install ok installed"
STUB
  printf '#!/bin/bash\necho %s\n' "$uid" >"$dir/id"
  printf '#!/bin/bash\necho "apt-get $*" >>"%s/calls"\n' "$work" >"$dir/apt-get"
  if [ "$with_sudo" = 1 ]; then
    printf '#!/bin/bash\necho "sudo $*" >>"%s/calls"\n' "$work" >"$dir/sudo"
  fi
  chmod +x "$dir"/*
}

# run NAME UID WITH_SUDO MISSING: runs the script; sets status, err, calls.
run() {
  local bin="$work/bin-$1"
  make_bin "$bin" "$2" "$3"
  rm -f "$work/calls"
  MISSING="$4" PATH="$bin" /bin/bash "$script" >"$work/out" 2>"$work/err"
  status=$?
  err=$(cat "$work/err")
  calls=$(cat "$work/calls" 2>/dev/null || true)
}

run present 1000 0 ""
[ "$status" = 0 ] || fail "all present: status $status, stderr: $err"
[ -z "$calls" ] || fail "all present: ran '$calls'"

run nosudo 1000 0 "tmux zlib1g-dev"
[ "$status" = 2 ] || fail "no sudo: status $status (want 2), stderr: $err"
[ -z "$calls" ] || fail "no sudo: ran '$calls'"
grep -qxF "  apt-get install -y zlib1g-dev tmux" <<<"$err" ||
  fail "no sudo: the install line is missing from stderr: $err"
[ ! -s "$work/out" ] || fail "no sudo: wrote to stdout: $(cat "$work/out")"

run root 0 0 "tmux"
[ "$status" = 0 ] || fail "root: status $status, stderr: $err"
grep -qxF "apt-get install -y -qq tmux" <<<"$calls" || fail "root: calls were '$calls'"

run sudo 1000 1 "g++ tmux"
[ "$status" = 0 ] || fail "sudo: status $status, stderr: $err"
grep -qxF "sudo apt-get install -y -qq g++ tmux" <<<"$calls" || fail "sudo: calls were '$calls'"

[ "$failures" = 0 ] && echo "ok"
exit $((failures > 0))

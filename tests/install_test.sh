#!/usr/bin/env bash
# Installs the build tree into a scratch prefix and checks that exactly the
# three programs, their man pages and the sync's user unit land there.
# Usage: install_test.sh BUILD_DIR
set -u
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$1" --prefix "$prefix" >/dev/null || fail "cmake --install failed"
expected=$'bin/playstate-follow\nbin/playstate-sync\nbin/playstate-toggle\nlib/systemd/user/playstate-sync.service
share/man/man1/playstate-follow.1\nshare/man/man1/playstate-sync.1\nshare/man/man1/playstate-toggle.1'
actual=$(cd "$prefix" && find . -type f | sed 's|^\./||' | sort)
[ "$actual" = "$expected" ] || fail "installed files: $actual"
for program in playstate-follow playstate-toggle playstate-sync; do
  [ -x "$prefix/bin/$program" ] || fail "$program is not executable"
  cmp -s "$prefix/share/man/man1/$program.1" "$(dirname "$0")/../man/$program.1" ||
    fail "the man page of $program differs from the source"
done
grep -qx "ExecStart=$prefix/bin/playstate-sync" "$prefix/lib/systemd/user/playstate-sync.service" ||
  fail "the unit does not start the installed sync"
echo "ok"

#!/usr/bin/env bash
# Installs the build tree into a scratch prefix and checks that exactly the
# three programs, their man pages, the sync's user unit and the examples,
# as they are in the tree, land there.
# Usage: install_test.sh BUILD_DIR
set -u
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$1" --prefix "$prefix" >/dev/null || fail "cmake --install failed"
examples=$(cd "$(dirname "$0")/../examples" && pwd)
expected=$({
  printf '%s\n' bin/playstate-follow bin/playstate-sync bin/playstate-toggle lib/systemd/user/playstate-sync.service \
    share/man/man1/playstate-follow.1 share/man/man1/playstate-sync.1 share/man/man1/playstate-toggle.1
  (cd "$examples" && find . -type f | sed 's|^\./|share/doc/playstate-follow/examples/|')
} | sort)
actual=$(cd "$prefix" && find . -type f | sed 's|^\./||' | sort)
[ "$actual" = "$expected" ] || fail "installed files: $actual"
for program in playstate-follow playstate-toggle playstate-sync; do
  [ -x "$prefix/bin/$program" ] || fail "$program is not executable"
  cmp -s "$prefix/share/man/man1/$program.1" "$(dirname "$0")/../man/$program.1" ||
    fail "the man page of $program differs from the source"
done
(cd "$examples" && find . -type f) | while read -r example; do
  cmp -s "$examples/$example" "$prefix/share/doc/playstate-follow/examples/$example" || fail "the example $example differs"
done || exit 1
grep -qx "ExecStart=$prefix/bin/playstate-sync" "$prefix/lib/systemd/user/playstate-sync.service" ||
  fail "the unit does not start the installed sync"
echo "ok"

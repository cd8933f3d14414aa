#!/usr/bin/env bash
# Installs the build tree into a scratch prefix and checks that exactly the
# program and its man page land there. Usage: install_test.sh BUILD_DIR
set -u
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$1" --prefix "$prefix" >/dev/null || fail "cmake --install failed"
expected=$'bin/playstate-follow\nshare/man/man1/playstate-follow.1'
actual=$(cd "$prefix" && find . -type f | sed 's|^\./||' | sort)
[ "$actual" = "$expected" ] || fail "installed files: $actual"
[ -x "$prefix/bin/playstate-follow" ] || fail "the program is not executable"
cmp -s "$prefix/share/man/man1/playstate-follow.1" "$(dirname "$0")/../man/playstate-follow.1" ||
  fail "the man page differs from the source"
echo "ok"

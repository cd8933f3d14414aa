# shellcheck shell=bash
# What the package tests share, sourced after tests/e2e/lib.sh. Each test
# runs as PID 1 of its own namespaces (namespaced.sh), so no player runs.
#
#   package_scratch             a scratch directory, removed at exit; sets $work
#   expect_program_runs DIR     DIR/usr/bin/playstate-follow, run with no player,
#                               prints only the empty line and exits 0
#   expect_files LISTING WANT   the package's files, one a line, are WANT, in
#                               any order

package_scratch() {
  work=$(mktemp -d /tmp/playstate-package.XXXXXX) || fail "mktemp"
  chmod 755 "$work"
  at_exit rm -rf "$work"
}

expect_program_runs() {
  local out status
  out=$("$1/usr/bin/playstate-follow" | od -An -c | tr -d ' ')
  status=${PIPESTATUS[0]}
  [ "$status" = 0 ] && [ "$out" = '\n' ] || fail "the packaged program printed '$out' and exited $status"
}

expect_files() {
  set -- "$(sort <<<"$1")" "$(sort <<<"$2")"
  [ "$1" = "$2" ] || fail "the package's files differ: $(diff <(echo "$2") <(echo "$1") | sed -n 's/^[<>] //p' | tr '\n' ' ')"
}

# The files every package holds, under its prefix.
# shellcheck disable=SC2034  # for the tests that source this
readonly program_files='/usr/bin/playstate-follow
/usr/bin/playstate-toggle
/usr/bin/playstate-sync
/usr/lib/systemd/user/playstate-sync.service
/usr/share/man/man1/playstate-follow.1.gz
/usr/share/man/man1/playstate-toggle.1.gz
/usr/share/man/man1/playstate-sync.1.gz'

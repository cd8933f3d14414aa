# shellcheck shell=bash
# What the package tests share, sourced after tests/e2e/lib.sh. Each test
# runs as PID 1 of its own namespaces (namespaced.sh), so no player runs.
#
#   package_scratch             a scratch directory, removed at exit; sets $work
#   expect_program_runs DIR     DIR/usr/bin/playstate-follow, run with no player,
#                               prints only the empty line and exits 0
#   expect_files LISTING WANT   the package's files, one a line, are WANT, in
#                               any order
#   source_repository SOURCE    a bare git repository of SOURCE's last commit,
#                               or of a tree without .git as released; sets
#                               $repo and $epoch (the commit's time)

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

# The files every package holds, under its prefix: the programs, their man
# pages, the sync's user unit, and every file of examples/.
# shellcheck disable=SC2034  # for the tests that source this
program_files="/usr/bin/playstate-follow
/usr/bin/playstate-toggle
/usr/bin/playstate-sync
/usr/lib/systemd/user/playstate-sync.service
/usr/share/man/man1/playstate-follow.1.gz
/usr/share/man/man1/playstate-toggle.1.gz
/usr/share/man/man1/playstate-sync.1.gz
$(cd "$(dirname "${BASH_SOURCE[0]}")/../../examples" && find . -type f | sed 's|^\./|/usr/share/doc/playstate-follow/examples/|')"
# shellcheck disable=SC2034
readonly program_files
# The directories that hold them, which an RPM owns as well.
example_directories="/usr/share/doc/playstate-follow
$(cd "$(dirname "${BASH_SOURCE[0]}")/../../examples" && find . -type d | sed 's|^\.|/usr/share/doc/playstate-follow/examples|')"
# shellcheck disable=SC2034
readonly example_directories

# A release tree (a tarball, a distribution's source package) has no .git:
# its files, as .gitignore leaves them, become one commit, dated from
# SOURCE_DATE_EPOCH or else the newest file. Every account can read $repo,
# even when SOURCE is private to its owner.
source_repository() {
  repo="$work/origin.git"
  if [ -e "$1/.git" ]; then
    git clone -q --bare "$1" "$repo" || fail "cannot clone $1"
  else
    local when=${SOURCE_DATE_EPOCH:-}
    [ -n "$when" ] || when=$(find "$1" -path "$1/build*" -prune -o -type f -printf '%T@\n' | sort -n | tail -n 1)
    local git=(git -c safe.directory='*' -c user.name=release -c user.email=release@playstate-follow.invalid
      --git-dir="$repo" --work-tree="$1")
    git init -q --bare "$repo" && "${git[@]}" add -A &&
      GIT_AUTHOR_DATE="@${when%.*}" GIT_COMMITTER_DATE="@${when%.*}" "${git[@]}" commit -q -m "the release tree" ||
      fail "cannot make a repository of the tree $1"
  fi
  chmod -R a+rX "$repo"
  # shellcheck disable=SC2034  # for the tests that source this
  epoch=$(git --git-dir="$repo" log -1 --format=%ct) || fail "no commit in $repo"
}

#!/usr/bin/env bash
# The man page's bar example is the README's polybar configuration, which the
# bars tests run, so the page cannot drift from what is tested.
# Usage: man_example_test.sh README PAGE
set -u
fail() { echo "FAIL: $*" >&2; exit 1; }
first='; ~/.config/polybar/config.ini'
expected=$("$(dirname "$0")/readme_block.sh" "$1" "$first") || exit 1
# The lines between .EX and .EE of the example that starts with $first, with
# roff's escaped hyphens undone.
actual=$(awk -v first="$first" '
  /^\.EX$/ { top = 1; next }
  /^\.EE$/ { if (found) exit; next }
  top { top = 0; if ($0 == first) found = 1 }
  found { print }' "$2" | sed 's/\\-/-/g')
[ -n "$actual" ] || fail "the man page has no example starting '$first'"
[ "$actual" = "$expected" ] || fail "the man page's example differs from the README's: $(diff <(echo "$expected") <(echo "$actual"))"
echo "ok"

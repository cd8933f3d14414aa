#!/usr/bin/env bash
# Each man page renders with no warning from groff or mandoc.
# Usage: man_lint_test.sh PAGE...
set -u
checked=0
for page in "$@"; do
  if command -v groff >/dev/null; then
    out=$(groff -man -ww -z "$page" 2>&1) && [ -z "$out" ] || { echo "groff, $page: $out"; exit 1; }
    checked=1
  fi
  if command -v mandoc >/dev/null; then
    out=$(mandoc -Tlint -W all "$page" 2>&1) && [ -z "$out" ] || { echo "mandoc, $page: $out"; exit 1; }
    checked=1
  fi
done
[ "$checked" = 1 ] || { echo "SKIPPED: neither groff nor mandoc is installed (packages groff-base, mandoc)"; exit 77; }
echo "ok"

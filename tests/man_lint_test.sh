#!/usr/bin/env bash
# The man page renders with no warning from groff or mandoc.
# Usage: man_lint_test.sh PAGE
set -u
page=$1
checked=0
if command -v groff >/dev/null; then
  out=$(groff -man -ww -z "$page" 2>&1) && [ -z "$out" ] || { echo "groff: $out"; exit 1; }
  checked=1
fi
if command -v mandoc >/dev/null; then
  out=$(mandoc -Tlint -W all "$page" 2>&1) && [ -z "$out" ] || { echo "mandoc: $out"; exit 1; }
  checked=1
fi
[ "$checked" = 1 ] || { echo "SKIPPED: neither groff nor mandoc is installed"; exit 77; }
echo "ok"

#!/usr/bin/env bash
# Prints the fenced code block of a Markdown FILE whose first line is
# FIRST-LINE (such as a comment naming the file it belongs in), or fails.
# Usage: readme_block.sh FILE FIRST-LINE
set -u
block=$(awk -v first="$2" '
  /^```/ { if (found) exit; in_block = !in_block; top = in_block; next }
  top { top = 0; if ($0 == first) found = 1 }
  found { print }' "$1")
[ -n "$block" ] || { echo "FAIL: $1 has no code block starting '$2'" >&2; exit 1; }
printf '%s\n' "$block"

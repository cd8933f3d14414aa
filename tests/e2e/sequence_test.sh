#!/usr/bin/env bash
# Golden test: feeds the values in CASE/states to successive passes of the
# real program, one line per pass, then ends the player, and compares standard
# output with CASE/expected_stdout and the playerctl calls with
# CASE/expected_calls. Usage: sequence_test.sh PROGRAM CASE
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
case_dir=$2
mapfile -t values <"$case_dir/states"
expected_stdout=$(cat "$case_dir/expected_stdout"; printf x)
expected_calls=$(cat "$case_dir/expected_calls")

setup_follower "$1"
follow_fifo
feed "${values[@]}"
finish
expect_run 0 "${expected_stdout%x}" "$expected_calls"
[ ! -s "$scratch/err" ] || fail "unexpected standard error: $(cat "$scratch/err")"
echo "ok: ${#values[@]} values"

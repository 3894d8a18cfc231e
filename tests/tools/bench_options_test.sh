#!/usr/bin/env bash
# tessel-bench's own modes count in whole numbers (the chord is struck again
# each second): a fraction or a nought is refused with the usage, which says
# so, and a whole number is taken.
#   bench_options_test.sh TESSEL_BENCH
set -euo pipefail
bench=$1
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

refused=(
    "--table --seconds 0.5"
    "--table --seconds 0"
    "--table --repetitions 1.5"
    "--table --seconds"
    "--play Stereo DefaultProgram 256 0.5"
    "--play Stereo DefaultProgram 0.5 1"
)
for line in "${refused[@]}"; do
    read -ra args <<<"$line"
    status=0
    out=$("$bench" "${args[@]}" 2>&1) || status=$?
    [ "$status" = 2 ] || fail "$line: status $status: $out"
    grep -q "whole numbers from 1" <<<"$out" || fail "$line: the usage does not say the numbers are whole: $out"
done

out=$("$bench" --play Stereo DefaultProgram 256 1 2>&1) || fail "a whole second was refused: $out"
grep -q "^played 1 s " <<<"$out" || fail "it did not play one second: $out"

echo "bench options: all cases passed"

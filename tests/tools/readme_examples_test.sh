#!/usr/bin/env bash
# The README's renders, one per generator kind, run as the README gives them
# (its set-up lines, then each render with --rate 44100, 48000 and 96000) in
# a folder of the test's own: each passes and peaks at least 1 dB below
# full scale, as the README says.
#   readme_examples_test.sh README BUILD
set -euo pipefail
readme=$1
build=$2
command -v sox >/dev/null || { echo "sox is not installed (tools/setup.sh installs it): skipped"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# The README's indented command lines from its "One render per generator
# kind" section to the next paragraph about failing files, continuation
# lines joined.
mapfile -t lines < <(awk '
    /^### One render per generator kind/ { inside = 1; next }
    inside && /^When a sample file will not load/ { exit }
    inside && /^    / {
        line = substr($0, 5)
        if (held != "") { line = held " " line; held = "" }
        if (line ~ /\\$/) { sub(/[ ]*\\$/, "", line); held = line; next }
        print line
    }' "$readme")
((${#lines[@]} > 5)) || fail "no example commands found in $readme"

renders=()
for line in "${lines[@]}"; do
    case "$line" in
    'b='*) b=$build ;; # the README names build/demo or build/release
    '$host render '*) renders+=("$line") ;;
    *) eval "$line" ;;
    esac
done
((${#renders[@]} >= 5)) || fail "fewer than five renders in $readme"
[ -n "${host:-}" ] && [ -n "${plugin:-}" ] || fail "the README's set-up did not name \$host and \$plugin"

limit=$(awk 'BEGIN { printf "%.6f", 10 ^ (-1 / 20) }') # -1 dBFS
for render in "${renders[@]}"; do
    if [[ "$render" == *TimGM6mb.sf2* && ! -f /usr/share/sounds/sf2/TimGM6mb.sf2 ]]; then
        echo "skipped (no TimGM6mb.sf2): $render"
        continue
    fi
    out=$(sed -E 's/.*--out ([^ ]+).*/\1/' <<<"$render")
    for rate in 44100 48000 96000; do
        eval "$render --rate $rate" >/dev/null 2>"$work/err.txt" || fail "at $rate Hz: $render: $(cat "$work/err.txt")"
        [ ! -s "$work/err.txt" ] || fail "at $rate Hz the render said: $(cat "$work/err.txt")"
        peak=$(eval "\$host wavstats $out" | awk '/^peak:/ { print $2 }')
        awk -v p="$peak" -v l="$limit" 'BEGIN { exit !(p > 0.001 && p <= l) }' ||
            fail "at $rate Hz $out peaks at $peak (allowed: audible and at most $limit, -1 dBFS): $render"
        echo "$rate Hz: $out peaks at $(awk -v p="$peak" 'BEGIN { printf "%.2f", 20 * log(p) / log(10) }') dBFS"
    done
done
echo "readme examples: all passed"

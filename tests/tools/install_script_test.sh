#!/usr/bin/env bash
# tools/install.sh takes the plug-ins from the newest build that holds both,
# but never from a build folder a build is writing meanwhile (its plug-ins
# may be half written): it passes over that folder and says so, or stops
# without installing anything when no other build is there.
#   install_script_test.sh SOURCE_DIR
# The test lays out a clone of its own: the two scripts, and build folders
# whose "plug-ins" are text files saying which build they came from; a build
# running in a folder is a process named ninja working in it.
set -euo pipefail
source_dir=$1
scratch=$(mktemp -d)
builders=()
cleanup() {
    local pid
    for pid in "${builders[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$scratch"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

repo="$scratch/clone"
mkdir -p "$repo/tools"
cp "$source_dir/tools/install.sh" "$source_dir/tools/install-bank.sh" "$repo/tools/"
for build in demo release; do
    mkdir -p "$repo/build/$build/plugins" "$repo/build/$build/bank/Ambient Sounds"
    : >"$repo/build/$build/CMakeCache.txt"
    for plugin in Tessel3-51.so Tessel3-Stereo.so; do
        echo "$build" >"$repo/build/$build/plugins/$plugin"
    done
    echo "$build" >"$repo/build/$build/bank/Ambient Sounds/A Program.fxp"
done
# build/release is the newer.
touch -d '1 hour ago' "$repo/build/demo/plugins/"*
# The bank's build step is not this test's: a cmake that does nothing.
mkdir -p "$scratch/bin"
printf '#!/bin/sh\nexit 0\n' >"$scratch/bin/cmake"
chmod +x "$scratch/bin/cmake"
cp "$(command -v sleep)" "$scratch/bin/ninja"
# A build running in FOLDER: a process named ninja working there, until the
# test ends. Returns once the process runs there.
start_build_in() {
    (cd "$1" && exec "$scratch/bin/ninja" 600) &
    builders+=($!)
    local pid=$! tries
    for ((tries = 0; tries < 500; tries++)); do
        [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = ninja ] && return 0
        sleep 0.01
    done
    fail "the stand-in build did not start"
}
run_install() {
    HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/config" XDG_DATA_HOME="$scratch/home/data" \
        PATH="$scratch/bin:$PATH" bash "$repo/tools/install.sh" "$scratch/vst"
}
installed() {
    cat "$scratch/vst/Tessel3-Stereo.so" "$scratch/vst/Tessel3-51.so" \
        "$scratch/home/data/Vendrax/Tessel 3 Banks/Ambient Sounds/A Program.fxp" 2>/dev/null | sort -u
}

# No build running: the newest.
out=$(run_install 2>&1) || fail "the install failed: $out"
[ "$(installed)" = release ] || fail "installed $(installed), not the newest build: $out"

# A build writing build/release: build/demo's, and it says why.
rm -rf "$scratch/vst" "$scratch/home"
start_build_in "$repo/build/release"
out=$(run_install 2>&1) || fail "the install failed: $out"
[ "$(installed)" = demo ] || fail "installed $(installed) while build/release was being built: $out"
grep -qF "passing over $repo/build/release: a build is running there" <<<"$out" || fail "it did not say why: $out"

# Builds writing both: nothing is installed, and it says why.
rm -rf "$scratch/vst" "$scratch/home"
start_build_in "$repo/build/demo/plugins"
if out=$(run_install 2>&1); then
    fail "the install passed while both builds were being built: $out"
fi
[ -z "$(installed)" ] || fail "installed $(installed) while both builds were being built"
grep -qF "a build is running in $repo/build/demo $repo/build/release: run tools/install.sh again when it has ended" \
    <<<"$out" || fail "it did not say why: $out"

echo "install: all cases passed"

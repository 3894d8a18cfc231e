#!/usr/bin/env bash
# tools/install.sh takes the plug-ins from the newest build that holds both,
# but never from a build folder a build is writing meanwhile (its plug-ins
# may be half written): it passes over that folder and says so, or stops
# without installing anything when no other build is there. Two installs at
# once into one set of folders both end whole.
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
# The bank's build step is not this test's: a cmake that does nothing, in
# the build folder, where cmake --build works (so another install sees a
# build there while it runs).
mkdir -p "$scratch/bin"
printf '#!/bin/sh\ncd "$2" || exit 1\n' >"$scratch/bin/cmake"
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
# run_install [CLONE]: the install of CLONE (the test's first) into the
# test's folders.
run_install() {
    HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/config" XDG_DATA_HOME="$scratch/home/data" \
        PATH="$scratch/bin:$PATH" bash "${1:-$repo}/tools/install.sh" "$scratch/vst"
}
installed() {
    cat "$scratch/vst/Tessel3-Stereo.so" "$scratch/vst/Tessel3-51.so" \
        "$scratch/home/data/Vendrax/Tessel 3 Banks/Ambient Sounds/A Program.fxp" 2>/dev/null | sort -u
}

# No build running: the newest.
out=$(run_install 2>&1) || fail "the install failed: $out"
[ "$(installed)" = release ] || fail "installed $(installed), not the newest build: $out"

# Two installs at once, a few rounds: from one clone, and from two clones
# whose builds differ. Both end whole: both pass; the plug-in folder holds
# both plug-ins of one build, the start-up folder the whole bank of one
# build and nothing else, its record lists each file's checksum, nothing
# was taken for the user's, and no temporary file stays. The files are
# large enough, and the bank has files enough, that the two runs' copies
# meet when nothing keeps them apart.
twins=("$scratch/twin1" "$scratch/twin2")
for twin in "${twins[@]}"; do
    mkdir -p "$twin/tools" "$twin/build/release/plugins" "$twin/build/release/bank/Ambient Sounds"
    cp "$source_dir/tools/install.sh" "$source_dir/tools/install-bank.sh" "$twin/tools/"
    : >"$twin/build/release/CMakeCache.txt"
    for plugin in Tessel3-51.so Tessel3-Stereo.so; do
        { echo "$twin $plugin"; head -c 4000000 /dev/zero; } >"$twin/build/release/plugins/$plugin"
    done
    for i in $(seq 10); do
        { echo "$twin $i"; head -c 1000000 /dev/zero; } >"$twin/build/release/bank/Ambient Sounds/Program $i.fxp"
    done
done
bank_home="$scratch/home/data/Vendrax/Tessel 3 Banks"
bank_names=()
for i in $(seq 10); do
    bank_names+=("Program $i.fxp")
done
# whole_from FOLDER FROM NAME...: whether FOLDER holds each named file whole
# as one twin's build holds it in its folder FROM.
whole_from() {
    local folder=$1 from=$2 twin name
    shift 2
    for twin in "${twins[@]}"; do
        for name in "$@"; do
            cmp -s "$folder/$name" "$twin/build/release/$from/$name" || continue 2
        done
        return 0
    done
    return 1
}
for clones in "1 1" "1 2"; do
    read -r first second <<<"$clones"
    rm -rf "$scratch/vst" "$scratch/home"
    for round in 1 2 3; do
        what="installs from twin $first and twin $second at once, round $round"
        run_install "$scratch/twin$first" >"$scratch/first.txt" 2>&1 &
        a=$!
        run_install "$scratch/twin$second" >"$scratch/second.txt" 2>&1 &
        b=$!
        status=0
        wait "$a" || status=1
        wait "$b" || status=$((status + 2))
        [ "$status" = 0 ] || fail "$what: failed ($status): $(cat "$scratch/first.txt" "$scratch/second.txt")"
        whole_from "$scratch/vst" plugins Tessel3-51.so Tessel3-Stereo.so ||
            fail "$what: the plug-ins are not one build's whole files"
        whole_from "$bank_home/Ambient Sounds" "bank/Ambient Sounds" "${bank_names[@]}" ||
            fail "$what: the bank is not one build's whole bank"
        [ "$(ls "$bank_home")" = "Ambient Sounds" ] || fail "$what: beside the bank: $(ls "$bank_home")"
        [ "$(ls "$bank_home/Ambient Sounds" | sort)" = "$(printf '%s\n' "${bank_names[@]}" | sort)" ] ||
            fail "$what: the start-up folder holds other names: $(ls "$bank_home/Ambient Sounds")"
        for name in "${bank_names[@]}"; do
            grep -qxF "$(md5sum <"$bank_home/Ambient Sounds/$name" | cut -c1-32)  $name" \
                "$bank_home/Ambient Sounds/.factory-bank" || fail "$what: \"$name\" is not recorded as it is"
        done
        left=$(ls -A "$scratch/vst" "$bank_home/Ambient Sounds" | grep -E 'installing|factory-bank\.' || true)
        [ -z "$left" ] || fail "$what: temporary files stayed: $left"
    done
done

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

#!/usr/bin/env bash
# A test program started by hand, as a developer runs one from a desktop,
# leaves the user's files alone: a user's home with preferences (the last
# folders of the file dialogs, a start-up folder) and a bank in the data
# folder is exactly as it was afterwards, with nothing added, whether the
# desktop sets the XDG folders or leaves them to the home's defaults.
#   user_files_test.sh PROGRAM=FILTER...   (each program with its gtest filter)
set -euo pipefail
(($#)) || { echo "usage: user_files_test.sh PROGRAM=FILTER..." >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# make_home FOLDER CONFIG DATA: a user's files where the plug-in looks.
make_home() {
    local home=$1 config=$2 data=$3
    mkdir -p "$config/Vendrax" "$data/Vendrax/Tessel 3 Banks/Ambient Sounds" "$home/music"
    printf 's FileDialog=%s\ns TesselPresets=%s\n' "$home/music" "$data/Vendrax/Tessel 3 Banks" \
        > "$config/Vendrax/com.vendrax.Tessel3.prefs"
    printf 'FPCh a program of the user\n' > "$data/Vendrax/Tessel 3 Banks/Ambient Sounds/Mine.fxp"
}

# Every file's and folder's name, checksum and time of change.
snapshot() {
    (cd "$1" && find . -printf '%p %y %T@\n' | sort && find . -type f -exec md5sum {} + | sort)
}

for desktop in "XDG folders set" "home's defaults"; do
    home="$work/home"
    rm -rf "$home"
    if [ "$desktop" = "XDG folders set" ]; then
        config="$home/xdg-config" data="$home/xdg-data"
        make_home "$home" "$config" "$data"
        settings=(HOME="$home" XDG_CONFIG_HOME="$config" XDG_DATA_HOME="$data")
    else
        make_home "$home" "$home/.config" "$home/.local/share"
        settings=(-u XDG_CONFIG_HOME -u XDG_DATA_HOME HOME="$home")
    fi
    snapshot "$home" > "$work/before.txt"
    for run in "$@"; do
        program=${run%%=*}
        filter=${run#*=}
        if ! env "${settings[@]}" "$program" --gtest_filter="$filter" > "$work/run.txt" 2>&1; then
            tail -n 30 "$work/run.txt" >&2
            fail "$(basename "$program") --gtest_filter='$filter' ($desktop) failed"
        fi
        grep -q '^\[  PASSED  \] [1-9]' "$work/run.txt" ||
            fail "$(basename "$program") --gtest_filter='$filter' ran no test"
        snapshot "$home" > "$work/after.txt"
        if ! diff "$work/before.txt" "$work/after.txt" >&2; then
            fail "$(basename "$program") --gtest_filter='$filter' ($desktop) changed the user's home (above)"
        else
            echo "ok: $(basename "$program") --gtest_filter='$filter' ($desktop): the user's home is as it was"
        fi
    done
done
[ $failures = 0 ]

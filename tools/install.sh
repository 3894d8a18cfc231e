#!/usr/bin/env bash
# Installs Tessel3 for the current user; no root needed.
#   tools/install.sh          into ~/.vst and ~/.lxvst (the folders most Linux
#                             hosts scan; see the README for Ardour)
#   tools/install.sh FOLDER   into FOLDER only (made when missing)
# The plug-ins come from the newest build that holds both: build/demo
# (tools/demo.sh) or build/release (tools/test.sh); TESSEL_PLUGINS names
# another folder holding them. A build folder that a build is writing
# meanwhile (tools/test.sh, tools/demo.sh, cmake --build) is passed over:
# its plug-ins may be half written. With neither, it builds them in
# build/demo first, as tools/demo.sh does (which, run as root, installs the
# packages the build needs; TESSEL_JOBS caps the parallel compile jobs).
#
# Then the factory bank goes into the instrument's data folder (the
# "VelaData" preference, else $XDG_DATA_HOME/Vendrax), made in the same build
# folder when it is not there yet; a bank file you changed is kept
# (tools/install-bank.sh).
#
# Each file is copied beside its target under a temporary name and renamed
# over it, so a host scanning meanwhile never loads half a plug-in, and a
# failed copy leaves the installed one as it was. A target that is a
# symbolic link is replaced by the file (the link's own target stays as it
# was), even a link to a folder, which the rename never goes into.
#
# Two installs at once both end whole: one waits for the other, and says
# so. An install holds the lock of the clone's build folder from its choice
# of build to its end (another's bank build there would look like a build
# under way, and could link a plug-in it is copying), and the lock of each
# folder it writes into while it writes there, as install-bank.sh explains.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
plugins=(Tessel3-51.so Tessel3-Stereo.so)
# shellcheck source=tools/install-bank.sh
source "$repo/tools/install-bank.sh"

fail() {
    echo "install.sh: $*" >&2
    exit 1
}

say() {
    echo "install.sh: $*"
}

jobs=()
[ -n "${TESSEL_JOBS:-}" ] && jobs=(-j "$TESSEL_JOBS")

# Whether a build is writing FOLDER: a build tool (ninja, make, cmake) of
# this machine working in it. Processes of other users are not seen.
build_running() {
    local folder proc comm cwd
    folder=$(cd "$1" 2>/dev/null && pwd -P) || return 1
    for proc in /proc/[0-9]*; do
        # (Read without a process of its own: a busy machine has thousands.)
        read -r comm 2>/dev/null <"$proc/comm" || continue
        case "$comm" in
        ninja | make | gmake | cmake) ;;
        *) continue ;;
        esac
        cwd=$(readlink "$proc/cwd" 2>/dev/null) || continue
        [[ "$cwd" == "$folder" || "$cwd" == "$folder"/* ]] && return 0
    done
    return 1
}

# The folder holding both plug-ins: TESSEL_PLUGINS, or the newest build's
# (none: nothing is printed). A build folder a build is writing is passed
# over, and said so; when that leaves none, the install stops.
find_plugins() {
    if [ -n "${TESSEL_PLUGINS:-}" ]; then
        for p in "${plugins[@]}"; do
            [ -f "$TESSEL_PLUGINS/$p" ] || fail "$TESSEL_PLUGINS/$p is missing"
        done
        echo "$TESSEL_PLUGINS"
        return
    fi
    local best="" busy=()
    for dir in "$repo/build/demo/plugins" "$repo/build/release/plugins"; do
        if build_running "$(dirname "$dir")"; then
            busy+=("$(dirname "$dir")")
            continue
        fi
        if [ ! -f "$dir/${plugins[0]}" ] || [ ! -f "$dir/${plugins[1]}" ]; then
            continue
        fi
        if [ -z "$best" ] || [ "$dir/${plugins[1]}" -nt "$best/${plugins[1]}" ]; then
            best=$dir
        fi
    done
    if [ ${#busy[@]} -gt 0 ]; then
        [ -n "$best" ] || fail "a build is running in ${busy[*]}: run tools/install.sh again when it has ended"
        say "passing over ${busy[*]}: a build is running there" >&2
    fi
    [ -n "$best" ] && echo "$best"
    return 0
}

# copy_into FOLDER FILE...: each file into FOLDER, replacing what is there,
# under FOLDER's install lock.
copy_into() {
    local folder=$1
    mkdir -p "$folder" || fail "cannot make $folder"
    if [ ! -d "$folder" ] || [ ! -w "$folder" ]; then
        fail "$folder is not a folder you can write to"
    fi
    install_locked "$folder" install.sh copy_locked "$@" || exit 1
}

copy_locked() {
    local folder=$1
    shift
    local file name temp
    for file in "$@"; do
        name=$(basename "$file")
        # A copy an install that was stopped left (none runs beside this one;
        # older installs used the name without a process id).
        rm -f "$folder/.$name.installing" "$folder/.$name".*.installing
        temp="$folder/.$name.$BASHPID.installing"
        if ! cp "$file" "$temp"; then
            rm -f "$temp"
            fail "could not install $name into $folder: cp failed (it says why above)"
        fi
        if ! mv -fT "$temp" "$folder/$name"; then
            rm -f "$temp"
            fail "could not install $name into $folder: mv failed (it says why above)"
        fi
        echo "installed $folder/$name"
    done
}

# What one folder receives.
install_plugins() {
    local folder=$1
    local files=()
    for p in "${plugins[@]}"; do
        files+=("$from/$p")
    done
    copy_into "$folder" "${files[@]}"
}

if [ $# -gt 1 ]; then
    fail "usage: tools/install.sh [FOLDER]"
fi
if [ $# -eq 1 ]; then
    folders=("$1")
else
    [ -n "${HOME:-}" ] || fail "HOME is not set: give the folder to install into"
    folders=("$HOME/.vst" "$HOME/.lxvst")
fi
# The clone's lock, held to the end (its builds' processes do not inherit
# it). A clone whose build folder cannot be written builds nothing here,
# and goes without.
run_lock=""
if mkdir -p "$repo/build" 2>/dev/null && : 2>/dev/null >>"$repo/build/.tessel-install.lock"; then
    exec {run_lock}>>"$repo/build/.tessel-install.lock"
    install_wait_lock "$run_lock" "$repo/build/.tessel-install.lock" install.sh "from $repo" || exit 1
fi
# run_unlocked COMMAND...: COMMAND without the clone's lock open.
run_unlocked() {
    if [ -n "$run_lock" ]; then
        "$@" {run_lock}>&-
    else
        "$@"
    fi
}
from=$(find_plugins)
if [ -z "$from" ]; then
    say "no built plug-ins found: building them in build/demo (as tools/demo.sh does; a few minutes the first time)"
    run_unlocked "$repo/tools/demo.sh" --build || fail "could not build the plug-ins (tools/demo.sh --build)"
    from=$(find_plugins)
    [ -n "$from" ] || fail "the build left no plug-ins in build/demo/plugins"
fi
# The factory bank comes from the build the plug-ins came from (or from
# build/release when TESSEL_PLUGINS named another folder), brought up to
# date first where that build is ours to write; elsewhere the bank already
# built there.
build=$(dirname "$from")
[ -f "$build/CMakeCache.txt" ] || build="$repo/build/release"
! build_running "$build" || fail "a build is running in $build: run tools/install.sh again when it has ended"

say "installing the plug-ins from $from"
for folder in "${folders[@]}"; do
    install_plugins "$folder"
done

if [ -f "$build/CMakeCache.txt" ] && [ -w "$build" ]; then
    say "bringing the factory bank in $build up to date (a minute or so when it is built anew)"
    run_unlocked cmake --build "$build" "${jobs[@]}" --target bank || fail "could not build the factory bank in $build"
fi
install_bank "$build/bank/Ambient Sounds" || fail "the factory bank was not installed (the reason is above)"

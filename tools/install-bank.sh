#!/usr/bin/env bash
# Installs the factory bank into the user's data folder, where the plug-ins
# load their start-up programs from:
#   <data folder>/Tessel 3 Banks/Ambient Sounds
# The data folder is the instrument's preference "VelaData" when set, else
# $XDG_DATA_HOME/Vendrax (~/.local/share/Vendrax), as the plug-ins decide.
# No root needed.
#
#   tools/install-bank.sh [BANK]    BANK: the built bank folder
#                                   (default build/release/bank/Ambient Sounds)
#
# tools/install.sh sources this file and calls install_bank. A bank file the
# user changed since it was installed (or a file of the same name the user
# made) is never overwritten: theirs keeps its name and place, and the
# script says so. Ours goes into the folder beside the start-up folder,
#   <data folder>/Tessel 3 Banks/Ambient Sounds (factory)
# with the samples its presets play: the start-up folder's file list is the
# instrument's program list, so a factory copy in it would move every
# program after it (and come first before the user's own). That folder is a
# bank of its own in the instrument's Bank list, where the factory version
# stays one choice away. What was installed is remembered in each folder's
# ".factory-bank" list (checksum and name per line): a file whose content
# one of its lines records is ours, and a new version replaces it. Each file
# is recorded before it is renamed into place, so an install that stops
# half-way (a full disk, Ctrl-C) leaves every file it replaced recorded, and
# the next install does not take an untouched file for the user's.
#
# One install at a time works in a bank folder: each holds the lock of the
# start-up folder (its file .tessel-install.lock, which stays) while it
# works, and another waits for it and says so. So the copies under a
# temporary name that it finds there on its way in are an earlier install's
# that was stopped, never a running one's, and it removes them.

# bank_unescape TEXT NAME: TEXT with the preference file's %XX escapes
# decoded into the variable NAME, as the plug-in reads it: "%" and two hex
# digits stand for that byte, every other byte (a backslash too) for itself.
# False for a broken escape, which makes the plug-in skip the entry.
bank_unescape() {
    local -n decoded=$2
    local rest=$1 byte
    decoded=""
    while [[ "$rest" == *%* ]]; do
        decoded+=${rest%%\%*}
        rest=${rest#*%}
        [[ "${rest:0:2}" =~ ^[0-9A-Fa-f]{2}$ ]] || return 1
        printf -v byte "\\x${rest:0:2}"
        decoded+=$byte
        rest=${rest:2}
    done
    decoded+=$rest
}

# The instrument's preferences file, as the plug-ins find it.
bank_prefs_file() {
    local config="${XDG_CONFIG_HOME:-}"
    [[ "$config" == /* ]] || config="$HOME/.config"
    printf '%s\n' "$config/Vendrax/com.vendrax.Tessel3.prefs"
}

# The instrument's data folder, as the plug-ins find it.
bank_data_folder() {
    local prefs
    prefs=$(bank_prefs_file)
    if [ -f "$prefs" ]; then
        # Text entries "s VelaData=<value>" (bytes up to the space, from 0x7F
        # up, '%' and '=' escaped as %XX); as in the plug-in, only complete
        # lines count and the last entry that decodes wins.
        local line value="" folder
        while IFS= read -r line; do
            [[ "$line" == "s VelaData="* ]] || continue
            bank_unescape "${line#s VelaData=}" folder && value=$folder
        done <"$prefs"
        if [ -n "$value" ]; then
            printf '%s\n' "$value"
            return
        fi
    fi
    local data="${XDG_DATA_HOME:-}"
    [[ "$data" == /* ]] || data="$HOME/.local/share"
    printf '%s\n' "$data/Vendrax"
}

# bank_recorded LIST NAME SUM: whether LIST records SUM for NAME (an install
# that stopped half-way leaves two lines for a name it was replacing).
bank_recorded() {
    local list=$1 name=$2 sum=$3
    [ -f "$list" ] || return 1
    awk -v n="$name" -v s="$sum" 'substr($0, 35) == n && substr($0, 1, 32) == s { found = 1 } END { exit !found }' \
        "$list"
}

# install_locked FOLDER WHO COMMAND...: runs COMMAND in a subshell that
# holds FOLDER's install lock (the file .tessel-install.lock there, made when
# missing and kept: removing it would let a third install lock a new file
# beside one that waits on the old). When another install holds it, WHO (the
# script's name) says so and waits for it to end. Its status is COMMAND's.
install_locked() {
    local folder=$1 who=$2
    shift 2
    (
        exec {lock}>>"$folder/.tessel-install.lock" || exit 1
        install_wait_lock "$lock" "$folder/.tessel-install.lock" "$who" "into $folder" || exit 1
        "$@"
    )
}

# install_wait_lock FD FILE WHO WHAT: takes the exclusive lock of FILE, open
# as FD. When another install holds it, WHO (the script's name) says that an
# install WHAT is under way and waits for it to end. False, said why, when
# flock fails.
install_wait_lock() {
    local fd=$1 file=$2 who=$3 what=$4
    flock -n "$fd" && return 0
    echo "$who: another install $what is under way: waiting for it to end"
    flock "$fd" && return 0
    echo "$who: flock could not lock $file (it says why above)" >&2
    return 1
}

# bank_copy FILE TARGET SUM LIST...: copies FILE (whose checksum is SUM) over
# TARGET under a temporary name beside it, records it in each LIST, then
# renames it into place: whenever the copy stops, TARGET is a whole file
# that a line records. A failure leaves in bank_failed_step the command that
# failed, for bank_copy_failed. The temporary name holds the process id, so
# no other process alive uses it.
bank_copy() {
    local file=$1 target=$2 sum=$3 list
    shift 3
    local name=${target##*/}
    local temp="${target%/*}/.$name.$BASHPID.installing"
    bank_failed_step="cp"
    if ! cp -f "$file" "$temp"; then
        rm -f "$temp"
        return 1
    fi
    for list in "$@"; do
        bank_failed_step="the write of $list"
        printf '%s  %s\n' "$sum" "$name" >>"$list" || { rm -f "$temp"; return 1; }
    done
    bank_failed_step="mv"
    mv -f "$temp" "$target" || { rm -f "$temp"; return 1; }
}

# bank_remove_ours FOLDER LIST [PATTERN]: removes the files LIST records as
# installed into FOLDER (those whose names match PATTERN, every one without)
# when their content is still what was installed; a file changed since is
# the user's and stays.
bank_remove_ours() {
    local folder=$1 list=$2 pattern=${3:-*} line sum name
    [ -f "$list" ] || return 0
    while IFS= read -r line; do
        sum=${line:0:32}
        name=${line:34}
        # shellcheck disable=SC2053
        [[ -n "$name" && "$name" == $pattern && -f "$folder/$name" ]] || continue
        if [ "$(md5sum <"$folder/$name" | cut -c1-32)" = "$sum" ]; then
            rm -f "$folder/$name"
        fi
    done <"$list"
}

# bank_place FILE FOLDER LIST...: copies FILE into FOLDER and records it in
# each LIST; a different file of that name already there (the user's) is
# kept, and the answer is 1; 2 when the copy failed.
bank_place() {
    local file=$1 folder=$2 name
    shift 2
    name=$(basename "$file")
    if [ -e "$folder/$name" ] && ! cmp -s "$file" "$folder/$name"; then
        return 1
    fi
    bank_copy "$file" "$folder/$name" "$(md5sum <"$file" | cut -c1-32)" "$@" || return 2
}

# bank_copy_failed FILE FOLDER: says the copy failed, and which command of
# bank_copy; false.
bank_copy_failed() {
    echo "install-bank: could not copy \"$(basename "$1")\" into $2: $bank_failed_step failed (the reason is" \
        "above); run the install again once that is mended: what was copied is recorded, and nothing of yours" \
        "was overwritten" >&2
    return 1
}

# install_bank SOURCE [DESTINATION]: copies the bank's presets and samples.
install_bank() {
    local source=$1
    local dest=${2:-"$(bank_data_folder)/Tessel 3 Banks/Ambient Sounds"}
    if [ ! -d "$source" ] || ! compgen -G "$source/*.fxp" >/dev/null; then
        echo "install-bank: no bank in $source (build it first: tools/build-bank.sh)" >&2
        return 1
    fi
    if ! mkdir -p "$dest" 2>/dev/null || ! : 2>/dev/null >>"$dest/.tessel-install.lock"; then
        echo "install-bank: cannot write the bank into $dest; choose a data folder you can write to with" \
            "the instrument's \"VelaData\" preference or XDG_DATA_HOME (the bank goes into" \
            "<data folder>/Tessel 3 Banks/Ambient Sounds; the preference is a line \"s VelaData=FOLDER\"" \
            "in $(bank_prefs_file), spaces written as %20, as the README tells)" >&2
        return 1
    fi
    install_locked "$dest" install-bank bank_install_into "$source" "$dest"
}

# bank_install_into SOURCE DESTINATION: install_bank's work, under the lock
# of DESTINATION.
bank_install_into() {
    local source=$1 dest=$2
    local factory="$dest (factory)"
    local list="$dest/.factory-bank"
    local next
    if ! next=$(mktemp "$dest/.factory-bank.XXXXXX"); then
        echo "install-bank: mktemp could not make the new list in $dest (it says why above)" >&2
        return 1
    fi
    # What an install that was stopped left behind (none runs beside this
    # one): its copies under a temporary name and its new lists.
    local stale
    for stale in "$dest"/.*.installing "$dest"/.factory-bank.?????? "$factory"/.*.installing \
        "$factory"/.factory-bank.??????; do
        if [ -f "$stale" ] && [ "$stale" != "$next" ]; then
            rm -f "$stale"
        fi
    done
    # Earlier installs put the factory version beside a changed file, in the
    # start-up folder ("NAME (factory).fxp", "NAME.factory"): those copies
    # leave it, unless the user changed them since.
    bank_remove_ours "$dest" "$list" "* (factory).fxp"
    bank_remove_ours "$dest" "$list" "*.factory"
    local installed=0 same=0 kept=0
    local file name ours theirs
    local changed=()
    for file in "$source"/*; do
        [ -f "$file" ] || continue
        name=$(basename "$file")
        ours=$(md5sum <"$file" | cut -c1-32)
        if [ -e "$dest/$name" ]; then
            theirs=$(md5sum <"$dest/$name" | cut -c1-32)
            if [ "$theirs" = "$ours" ]; then
                same=$((same + 1))
                printf '%s  %s\n' "$ours" "$name" >>"$next"
                continue
            fi
            if ! bank_recorded "$list" "$name" "$theirs"; then
                # Theirs: never overwritten, and its name and place stay.
                changed+=("$name")
                kept=$((kept + 1))
                continue
            fi
        fi
        # The list in place records the copy as it is made, the new one
        # once the install is through.
        bank_copy "$file" "$dest/$name" "$ours" "$list" "$next" || {
            rm -f "$next"
            bank_copy_failed "$file" "$dest"
            return 1
        }
        installed=$((installed + 1))
    done
    mv -f "$next" "$list" || return 1

    # The factory versions of the changed files, with every sample of the
    # bank their presets name (a preset finds its samples beside it), in the
    # folder beside; what an earlier install left there goes first.
    local flist="$factory/.factory-bank" fnext sample
    bank_remove_ours "$factory" "$flist"
    if [ ${#changed[@]} -gt 0 ]; then
        if ! mkdir -p "$factory" 2>/dev/null || ! fnext=$(mktemp "$factory/.factory-bank.XXXXXX" 2>/dev/null); then
            echo "install-bank: cannot write the factory versions into $factory" >&2
            return 1
        fi
        local placed
        for name in "${changed[@]}"; do
            placed=0
            bank_place "$source/$name" "$factory" "$flist" "$fnext" || placed=$?
            case $placed in
            0) echo "install-bank: kept your changed \"$name\"; the factory version is in \"$factory\"" \
                "(the bank \"$(basename "$factory")\" in the instrument's Bank list)" ;;
            1) echo "install-bank: kept your changed \"$name\" and your file of that name in \"$factory\";" \
                "the factory version was not installed" ;;
            *)
                rm -f "$fnext"
                bank_copy_failed "$name" "$factory"
                return 1
                ;;
            esac
            [[ "$name" == *.fxp ]] || continue
            for sample in "$source"/*; do
                [[ -f "$sample" && "$sample" != *.fxp ]] || continue
                if grep -aqF "/$(basename "$sample")" "$source/$name"; then
                    placed=0
                    bank_place "$sample" "$factory" "$flist" "$fnext" || placed=$?
                    if [ "$placed" = 2 ]; then
                        rm -f "$fnext"
                        bank_copy_failed "$sample" "$factory"
                        return 1
                    fi
                fi
            done
        done
        # One line per file (a sample two presets name was placed twice).
        sort -u "$fnext" -o "$fnext" && mv -f "$fnext" "$flist" || return 1
    else
        rm -f "$flist"
    fi
    rmdir "$factory" 2>/dev/null || true
    echo "install-bank: factory bank in $dest ($installed installed, $same unchanged, $kept kept as you changed them)"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    set -euo pipefail
    cd "$(dirname "$0")/.."
    install_bank "${1:-build/release/bank/Ambient Sounds}"
fi

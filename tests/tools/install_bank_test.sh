#!/usr/bin/env bash
# The install step puts the factory bank into the data folder the plug-ins
# read (the "VelaData" preference, else $XDG_DATA_HOME/Vendrax) and never
# overwrites a bank file the user changed; the factory version of one goes
# into the folder beside the start-up folder, so the start-up folder (the
# instrument's program list) holds only the bank's names.
#   install_bank_test.sh INSTALL_BANK_SH BUILT_BANK SCRATCH [TESSEL_HOST PLUGIN]
set -euo pipefail
script=$1
built=$2
scratch=$3
host=${4:-}
plugin=${5:-}

rm -rf "$scratch"
mkdir -p "$scratch"
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# A small bank: two presets and a sample from the built one.
bank="$scratch/built"
mkdir -p "$bank"
presets=("$built"/*.fxp)
[ ${#presets[@]} -ge 2 ] || fail "no built bank in $built"
cp "${presets[0]}" "${presets[1]}" "$bank/"
sample=$(ls "$built"/*.D4[TU] | head -n 1)
cp "$sample" "$bank/"
first=$(basename "${presets[0]}")
second=$(basename "${presets[1]}")

export HOME="$scratch/home"
export XDG_CONFIG_HOME="$scratch/home/config"
export XDG_DATA_HOME="$scratch/home/data"
# shellcheck source=/dev/null
source "$script"

dest="$XDG_DATA_HOME/Vendrax/Tessel 3 Banks/Ambient Sounds"
[ "$(bank_data_folder)" = "$XDG_DATA_HOME/Vendrax" ] || fail "data folder $(bank_data_folder)"

# 1. A fresh install copies everything.
install_bank "$bank" >/dev/null
for f in "$first" "$second" "$(basename "$sample")"; do
    cmp -s "$bank/$f" "$dest/$f" || fail "$f not installed"
done

# 2. A new factory version replaces a file the user left alone.
printf 'new' >>"$bank/$second"
install_bank "$bank" >/dev/null
cmp -s "$bank/$second" "$dest/$second" || fail "an unchanged file was not updated"

# 3. A file the user changed is kept; ours goes into the folder beside the
# start-up folder, and it says so. Once the user's file is ours again, that
# folder goes.
factory="$dest (factory)"
printf 'mine' >"$dest/$first"
printf 'newer' >>"$bank/$first"
said=$(install_bank "$bank")
[ "$(cat "$dest/$first")" = mine ] || fail "the user's changed preset was overwritten"
cmp -s "$bank/$first" "$factory/$first" || fail "the factory version is not in \"$factory\""
[ "$(ls "$dest")" = "$(ls "$bank")" ] || fail "the start-up folder holds other names: $(ls "$dest")"
grep -q "kept your changed \"$first\"" <<<"$said" || fail "the install did not say it kept the file: $said"
cp "$bank/$first" "$dest/$first"
install_bank "$bank" >/dev/null
[ ! -e "$factory" ] || fail "the factory folder stayed with nothing changed: $(ls -A "$factory")"

# 3b. An earlier install's factory copy beside the user's file, in the
# start-up folder, leaves it; one the user changed since stays.
printf 'mine' >"$dest/$first"
printf 'mine too' >"$dest/$second"
beside="${first%.fxp} (factory).fxp"
cp "$bank/$first" "$dest/$beside"
printf 'edited' >"$dest/${second%.fxp} (factory).fxp"
printf '%s  %s\n%s  %s\n' "$(md5sum <"$bank/$first" | cut -c1-32)" "$beside" \
    "$(md5sum <"$bank/$second" | cut -c1-32)" "${second%.fxp} (factory).fxp" >>"$dest/.factory-bank"
install_bank "$bank" >/dev/null
[ ! -e "$dest/$beside" ] || fail "the old factory copy stayed in the start-up folder"
[ "$(cat "$dest/${second%.fxp} (factory).fxp")" = edited ] || fail "an old factory copy the user changed was removed"
cmp -s "$bank/$first" "$factory/$first" || fail "the factory version is not in \"$factory\""
rm -rf "$dest" "$factory"

# 4. A preset of ours the user made before any install (same name) is kept.
rm -rf "$dest"
mkdir -p "$dest"
printf 'theirs' >"$dest/$second"
install_bank "$bank" >/dev/null
[ "$(cat "$dest/$second")" = theirs ] || fail "a preset made by the user was overwritten"

# 5. The "VelaData" preference moves the data folder.
mkdir -p "$XDG_CONFIG_HOME/Vendrax"
printf 's VelaData=%s\n' "${scratch// /%20}/elsewhere" >"$XDG_CONFIG_HOME/Vendrax/com.vendrax.Tessel3.prefs"
[ "$(bank_data_folder)" = "$scratch/elsewhere" ] || fail "the preference's folder was not used: $(bank_data_folder)"
install_bank "$bank" >/dev/null
[ -f "$scratch/elsewhere/Tessel 3 Banks/Ambient Sounds/$first" ] || fail "not installed into the preference's folder"

# 6. A folder name with bytes the plug-in escapes (spaces, '%', '=', UTF-8)
# and a backslash, which it writes as it is: the bank goes exactly where the
# plug-in reads. The value is written as the plug-in's preferences store
# writes it (OsLib.cpp: bytes up to 0x20, from 0x7F up, '%' and '=' as %XX).
escape() {
    local LC_ALL=C s=$1 out="" c i
    for ((i = 0; i < ${#s}; i++)); do
        c=${s:i:1}
        case "$c" in
        [!\ -~] | ' ' | '%' | '=') printf -v c '%%%02X' "'$c" ;;
        esac
        out+=$c
    done
    printf '%s' "$out"
}
odd="$scratch/my banks\new 100% =x\x41 é"
expected="$(escape "$scratch")/my%20banks\new%20100%25%20%3Dx\x41%20%C3%A9"
[ "$(escape "$odd")" = "$expected" ] || fail "the test's escape: $(escape "$odd")"
printf 's VelaData=%s\n' "$expected" >"$XDG_CONFIG_HOME/Vendrax/com.vendrax.Tessel3.prefs"
[ "$(bank_data_folder)" = "$odd" ] || fail "the escaped folder was read as $(bank_data_folder)"
install_bank "$bank" >/dev/null
[ -f "$odd/Tessel 3 Banks/Ambient Sounds/$first" ] || fail "not installed into \"$odd\""

# 7. Only complete lines count, and an entry with a broken escape is skipped
# (the plug-in ignores both): the last good entry names the folder.
{
    printf 's VelaData=%s\n' "$(escape "$scratch/good")"
    printf 's VelaData=%s\n' "$(escape "$scratch/broken")%4"
    printf 's VelaData=%s' "$(escape "$scratch/cut short")"
} >"$XDG_CONFIG_HOME/Vendrax/com.vendrax.Tessel3.prefs"
[ "$(bank_data_folder)" = "$scratch/good" ] || fail "broken or cut entries were used: $(bank_data_folder)"

# 7b. An install that stops half-way, at each copy in turn, by a failing
# copy (a full disk: the copy leaves part of the file) or by the install
# being killed (Ctrl-C, a closed terminal): every file in the folders is
# one the lists record, and the next install of the first bank again takes
# back every file the user did not change. The second bank is the first
# built in another folder: the programs name their samples by the build
# folder's path, so every file differs.
rm -f "$XDG_CONFIG_HOME/Vendrax/com.vendrax.Tessel3.prefs"
[ "$(bank_data_folder)" = "$XDG_DATA_HOME/Vendrax" ] || fail "data folder $(bank_data_folder)"
other="$scratch/built-elsewhere"
rm -rf "$other"
cp -r "$bank" "$other"
for f in "$other"/*; do
    printf 'built in another folder' >>"$f"
done
# A cp that makes STOP_AFTER copies, then stops as STOP_HOW says at the next.
real_cp=$(command -v cp)
stopper="$scratch/stopping-cp"
mkdir -p "$stopper"
cat >"$stopper/cp" <<EOF
#!/usr/bin/env bash
n=\$(cat "\$STOP_COUNT")
echo \$((n + 1)) >"\$STOP_COUNT"
if [ "\$n" -lt "\$STOP_AFTER" ]; then
    exec "$real_cp" "\$@"
fi
if [ "\$STOP_HOW" = killed ]; then
    kill -KILL "\$PPID"
fi
# The disk is full: part of the file, then the error.
head -c 7 "\${@: -2:1}" >"\${@: -1}"
echo "cp: error writing '\${@: -1}': No space left on device" >&2
exit 1
EOF
chmod +x "$stopper/cp"
# Every file in FOLDER but SKIP (the user's) is recorded by LIST with its
# checksum.
all_recorded() {
    local folder=$1 list=$2 skip=${3:-} f
    for f in "$folder"/*; do
        [[ -f "$f" && "$(basename "$f")" != "$skip" ]] || continue
        grep -qxF "$(md5sum <"$f" | cut -c1-32)  $(basename "$f")" "$list" || return 1
    done
}
# The user's changed first preset: the factory versions of both banks go
# beside, so the copies into that folder stop half-way too. The second bank
# makes two copies into the start-up folder and at least one beside. Each
# case starts from the first bank installed beside the user's preset.
rm -rf "$dest" "$factory"
install_bank "$bank" >/dev/null
printf 'mine' >"$dest/$first"
install_bank "$bank" >/dev/null
banks=$(dirname "$dest")
rm -rf "$scratch/installed"
cp -a "$banks" "$scratch/installed"
for how in full killed; do
    for after in 0 1 2; do
        what="stopped ($how) after $after copies"
        rm -rf "$banks"
        cp -a "$scratch/installed" "$banks"
        echo 0 >"$scratch/stop-count"
        # (The shell's own word on the kill is not wanted.)
        if { PATH="$stopper:$PATH" STOP_COUNT="$scratch/stop-count" STOP_AFTER=$after STOP_HOW=$how \
            bash "$script" "$other" >"$scratch/stopped.txt" 2>&1; } 2>/dev/null; then
            fail "$what: the install passed: $(cat "$scratch/stopped.txt")"
        fi
        [ "$(cat "$scratch/stop-count")" = $((after + 1)) ] || fail "$what: $(cat "$scratch/stop-count") copies"
        all_recorded "$dest" "$dest/.factory-bank" "$first" || fail "$what: a file of the start-up folder is not recorded"
        [ ! -d "$factory" ] || all_recorded "$factory" "$factory/.factory-bank" ||
            fail "$what: a file beside is not recorded"
        said=$(install_bank "$bank") || fail "$what: the next install failed: $said"
        [ "$(cat "$dest/$first")" = mine ] || fail "$what: the user's changed preset was overwritten"
        for f in "$second" "$(basename "$sample")"; do
            cmp -s "$bank/$f" "$dest/$f" || fail "$what: \"$f\" stayed the other build's: $said"
        done
        cmp -s "$bank/$first" "$factory/$first" || fail "$what: the factory \"$first\" beside is not the bank's: $said"
        [ "$(grep -c "kept your" <<<"$said")" = 1 ] || fail "$what: $said"
        [ "$(ls "$dest")" = "$(ls "$bank")" ] || fail "$what: the start-up folder holds other names: $(ls "$dest")"
        # The two lists and the start-up folder's install lock.
        [ "$(ls -A "$dest" "$factory" | grep -c '^\.' || true)" = 3 ] ||
            fail "$what: the stopped install's temporary files stayed: $(ls -A "$dest" "$factory")"
        [ -f "$dest/.tessel-install.lock" ] || fail "$what: no install lock in the start-up folder"
    done
done
rm -rf "$dest" "$factory"

# 8. A reinstall beside changed programs of the whole bank, as a host sees
# it: the user's "Analog Poly Warm" is still program 0, every program keeps
# its number and a name a host can tell apart, and the factory versions load
# from the bank beside, with their samples.
if [ -n "$host" ]; then
    rm -f "$XDG_CONFIG_HOME/Vendrax/com.vendrax.Tessel3.prefs"
    home="$XDG_DATA_HOME/Vendrax/Tessel 3 Banks"
    install_bank "$built" >/dev/null
    mine=("Analog Poly Warm.fxp" "Pad Dual Filter Motion.fxp" "Pluck String Multi.fxp")
    for name in "${mine[@]}"; do
        [ -f "$built/$name" ] || fail "no \"$name\" in the built bank"
    done
    # The user's versions: other programs of the bank saved under these names.
    cp "$built/Analog Pulse Bright.fxp" "$home/Ambient Sounds/${mine[0]}"
    cp "$built/Pad Breath Air.fxp" "$home/Ambient Sounds/${mine[1]}"
    cp "$built/Pluck Kalimba Bell.fxp" "$home/Ambient Sounds/${mine[2]}"
    install_bank "$built" >/dev/null
    [ "$(ls "$home/Ambient Sounds")" = "$(ls "$built")" ] || fail "the start-up folder holds other names after a reinstall"
    cmp -s "$built/Analog Pulse Bright.fxp" "$home/Ambient Sounds/${mine[0]}" || fail "the user's program was replaced"
    for name in "${mine[@]}"; do
        cmp -s "$built/$name" "$home/Ambient Sounds (factory)/$name" || fail "no factory \"$name\" beside"
    done
    info=$("$host" info "$plugin")
    grep -qx 'currentProgram: 0' <<<"$info" || fail "a new instance starts elsewhere: $(grep currentProgram <<<"$info")"
    i=0
    for preset in "$built"/*.fxp; do
        name=$(basename "$preset" .fxp)
        grep -qxF "program $i: \"${name:0:23}\"" <<<"$info" || fail "program $i is not \"$name\": $(grep "^program $i:" <<<"$info")"
        i=$((i + 1))
    done
    # The factory version loads with the samples beside it.
    out=$("$host" render "$plugin" --seconds 0.2 --out "$scratch/factory.wav" \
        --text "620=$home/Ambient Sounds (factory)/${mine[2]}" --show-param 841 2>&1) ||
        fail "the factory version did not load: $out"
    grep -qF "text=\"$home/Ambient Sounds (factory)/" <<<"$out" || fail "its samples are not the ones beside it: $out"
fi

echo "install-bank: all cases passed"

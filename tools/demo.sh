#!/usr/bin/env bash
# Installs what is needed, builds both plug-ins and renders the demo phrase
# through Tessel3-Stereo.so into a WAV file with the headless host.
#   tools/demo.sh            build, then render the demo
#   tools/demo.sh --build    only build (tools/install.sh uses it)
#
# It builds in build/demo (the plug-ins and the headless host, no tests),
# apart from tools/test.sh's build/release: each command configures its own
# folder with every option it relies on, so either works whatever the other
# ran before it. Both compile with the same flags (warnings are errors), so
# whichever runs second takes the objects they share from the compiler
# cache. TESSEL_JOBS caps the parallel compile jobs; TESSEL_WERROR=OFF lets
# warnings pass (a newer compiler than the set-up installs may warn).
set -euo pipefail
cd "$(dirname "$0")/.."
build_only=false
[ "${1:-}" = --build ] && build_only=true
tools/setup.sh demo
# shellcheck source=tools/build-env.sh
source tools/build-env.sh

build=build/demo
jobs=()
[ -n "${TESSEL_JOBS:-}" ] && jobs=(-j "$TESSEL_JOBS")
# The flags of tools/test.sh's build/release, which then takes these
# objects from ccache (and the other way round).
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSEL_WERROR="${TESSEL_WERROR:-ON}" \
      -DTESSEL_TESTS=OFF -DTESSEL_TOOLS=ON -DTESSEL_FUZZ=OFF -DTESSEL_SANITIZE=
cmake --build "$build" "${jobs[@]}" --target Tessel3-51 Tessel3-Stereo tessel-host
if $build_only; then
    echo "Plug-ins built in $PWD/$build/plugins"
    exit 0
fi

host="$build/tools/host/tessel-host"
out="$PWD/build/demo.wav"
# The demo plays the instrument's default program, whatever bank or
# settings the user has installed: the render sees settings and data folders
# of its own, inside the build folder, and leaves the user's alone.
XDG_CONFIG_HOME="$PWD/$build/demo-home/config" XDG_DATA_HOME="$PWD/$build/demo-home/data" \
    "$host" render "$build/plugins/Tessel3-Stereo.so" --out "$out"
# Its length, channels and levels: the default program is audible, well
# below clipping.
"$host" wavstats "$out"
echo "Demo written to $out"
echo "Plug-ins built in $PWD/$build/plugins (tools/install.sh installs them)"

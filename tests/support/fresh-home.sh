#!/usr/bin/env bash
# Runs a command as every test runs: with configuration and data folders of
# its own, made fresh for this run and removed after it, and with no
# display (a command that needs one runs under xvfb-run, which gives it its
# own server). So nothing a user installed, set or has open reaches it, and
# it writes nothing of the user's.
#   fresh-home.sh COMMAND [ARGUMENT...]
set -uo pipefail
home=$(mktemp -d "${TMPDIR:-/tmp}/tessel-test-home-XXXXXX") || exit 1
trap 'rm -rf "$home"' EXIT
XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data DISPLAY= WAYLAND_DISPLAY= "$@"

#!/usr/bin/env bash
# Runs a command with a private PulseAudio (null sink "velmar") whose socket is in VELMAR_TEST_PULSE_SERVER.
set -euo pipefail
support=$(cd "$(dirname "$0")/../support" && pwd)
work=$(mktemp -d /tmp/velmar-pulse-app-XXXXXX)
# shellcheck source=../support/private_pulseaudio.sh
source "$support/private_pulseaudio.sh"
trap 'StopPrivatePulseAudio; rm -rf "$work"' EXIT
StartPrivatePulseAudio "$work"
export VELMAR_TEST_PULSE_SERVER=unix:$XDG_RUNTIME_DIR/pulse/native
"$@"

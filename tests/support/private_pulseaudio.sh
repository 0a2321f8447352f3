# shellcheck shell=bash
# Sourced by tests and benchmarks: StartPrivatePulseAudio DIR starts a PulseAudio of our own under DIR, as a user
# daemon with nothing but a 16 kHz mono null sink "velmar" (the default sink) and the local socket, and points
# HOME, XDG_RUNTIME_DIR and the ALSA pulse plugin at it; StopPrivatePulseAudio ends it. Needs pulseaudio,
# pulseaudio-utils and libasound2-plugins.
StartPrivatePulseAudio() {
    local dir=$1
    mkdir -p "$dir/home" "$dir/run"
    chmod 700 "$dir/run"
    export HOME=$dir/home XDG_RUNTIME_DIR=$dir/run XDG_CONFIG_HOME=$dir/home
    unset PULSE_SERVER VELMAR_ALSA_DEVICE
    # As root it only warns; --exit-idle-time=-1 keeps it while no client is connected.
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --log-target=file:"$dir/pulse.log" \
        -L "module-null-sink sink_name=velmar rate=16000 channels=1 format=s16le" \
        -L module-native-protocol-unix &
    PRIVATE_PULSEAUDIO_PID=$!
    for _ in $(seq 100); do
        pactl info >/dev/null 2>&1 && break
        sleep 0.05
    done
    pactl set-default-sink velmar
}

StopPrivatePulseAudio() {
    if [[ -n ${PRIVATE_PULSEAUDIO_PID:-} ]]; then
        kill "$PRIVATE_PULSEAUDIO_PID" 2>/dev/null || true
        wait "$PRIVATE_PULSEAUDIO_PID" 2>/dev/null || true
        PRIVATE_PULSEAUDIO_PID=
    fi
}

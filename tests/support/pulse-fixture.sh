#!/bin/sh
# A private PulseAudio server for live tests: its own runtime and home directories, a null sink
# whose monitor is the default capture source, no autospawn, no effect on a user's own server.
#   pulse-fixture.sh start DIR   starts it and writes DIR/pulse-server (the PULSE_SERVER value)
#   pulse-fixture.sh stop DIR    ends it and removes DIR
#   pulse-fixture.sh env DIR     prints the environment lines a client needs
set -eu

action=${1:?usage: pulse-fixture.sh start|stop|env DIR}
dir=${2:?usage: pulse-fixture.sh start|stop|env DIR}

client_env() {
    echo "PULSE_SERVER=unix:$dir/runtime/native"
    echo "PULSE_CLIENTCONFIG=$dir/client.conf"
    echo "PULSE_RUNTIME_PATH=$dir/runtime"
    echo "PAGORA_AUDIO_DEVICE=pulse"
}

case "$action" in
start)
    if [ -f "$dir/pulse.pid" ] && kill -0 "$(cat "$dir/pulse.pid")" 2>/dev/null; then
        kill "$(cat "$dir/pulse.pid")" || true
        sleep 0.5
    fi
    rm -rf "$dir"
    mkdir -p "$dir/runtime" "$dir/home"
    chmod 700 "$dir/runtime"
    cat > "$dir/server.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1 socket=$dir/runtime/native
load-module module-null-sink sink_name=pagora_null rate=44100 channels=1 sink_properties=device.description=PagoraNull
set-default-sink pagora_null
set-default-source pagora_null.monitor
PA
    printf 'autospawn = no\n' > "$dir/client.conf"
    # As root the server refuses only --system=true setups it cannot drop from; a user-mode
    # server with its own directories runs fine.
    env -u DBUS_SESSION_BUS_ADDRESS HOME="$dir/home" XDG_RUNTIME_DIR="$dir/runtime" \
        XDG_CONFIG_HOME="$dir/home/.config" \
        pulseaudio --daemonize=no --system=false --disallow-exit --exit-idle-time=-1 \
        --disable-shm=yes --use-pid-file=no -n -F "$dir/server.pa" \
        --log-target="file:$dir/server.log" </dev/null >/dev/null 2>&1 &
    echo $! > "$dir/pulse.pid"
    client_env > "$dir/client.env"
    i=0
    while [ $i -lt 100 ]; do
        if env $(cat "$dir/client.env") pactl info >/dev/null 2>&1; then
            echo "unix:$dir/runtime/native" > "$dir/pulse-server"
            exit 0
        fi
        if ! kill -0 "$(cat "$dir/pulse.pid")" 2>/dev/null; then
            break
        fi
        sleep 0.1
        i=$((i + 1))
    done
    echo "pulse-fixture: the server did not come up; its log:" >&2
    cat "$dir/server.log" >&2 2>/dev/null || true
    exit 1
    ;;
stop)
    if [ -f "$dir/pulse.pid" ]; then
        pid=$(cat "$dir/pulse.pid")
        kill "$pid" 2>/dev/null || true
        i=0
        while kill -0 "$pid" 2>/dev/null && [ $i -lt 50 ]; do
            sleep 0.1
            i=$((i + 1))
        done
        kill -9 "$pid" 2>/dev/null || true
    fi
    rm -rf "$dir"
    ;;
env)
    client_env
    ;;
*)
    echo "usage: pulse-fixture.sh start|stop|env DIR" >&2
    exit 2
    ;;
esac

#!/usr/bin/env bash
# The installed packages, run the way a user meets them, on the machine they
# are installed on (an ARM board, or the cross root of scripts/cross-build.sh
# under emulation). Opens no serial device: --list-ports reads a scratch sysfs
# in a mount namespace of its own, rotavued stays stopped on a port that is
# not there, and the C program asks for no port at all.
#   tolvar-send --version and --list-ports; the C smoke program built against
#   the installed header and libtolvar.so.1; rotavued --stopped on a private
#   session bus, asked by rotavuectl status --json; rotavued's MQTT bridge
#   against a mosquitto of its own, publishing its Home Assistant discovery.
set -euo pipefail
cd "$(dirname "$0")/.."
scratch=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT

echo "-- tolvar-send --version"
tolvar-send --version

echo "-- tolvar-send --list-ports, one USB adapter in a scratch sysfs"
unshare --mount bash -c '
    set -e
    s='"$scratch"'/sys
    device=$s/devices/pci0000:00/usb1/1-2
    tty=$device/1-2:1.0/ttyUSB0/tty/ttyUSB0
    mkdir -p "$tty" '"$scratch"'/tty
    echo 0403 >"$device/idVendor"; echo 6001 >"$device/idProduct"
    echo Tolvar >"$device/manufacturer"; echo "RF Transmitter" >"$device/product"
    echo 1:3 >"$tty/dev"
    ln -s ../../../ttyUSB0 "$tty/device"
    ln -s "$tty" '"$scratch"'/tty/ttyUSB0
    mount --bind '"$scratch"'/tty /sys/class/tty
    mount -t tmpfs tmpfs /dev
    mknod -m 666 /dev/null c 1 3
    mknod -m 666 /dev/ttyUSB0 c 1 3
    tolvar-send --list-ports
'

echo "-- the C smoke program against the installed library"
cc=${CC:-cc}
command -v "$cc" >/dev/null || cc=$(ls /usr/bin/*-linux-gnu*-gcc | head -1)
"$cc" tests/install/consumer/consumer.c -o "$scratch/consumer" -ltolvar
"$scratch/consumer"
ldd "$scratch/consumer" 2>/dev/null | grep tolvar || true

echo "-- rotavued --stopped on a private bus, rotavuectl status --json"
export XDG_CONFIG_HOME=$scratch/config XDG_CONFIG_DIRS=$scratch/config-dirs
mkdir -p "$XDG_CONFIG_HOME/rotavue" "$XDG_CONFIG_DIRS"
bus=$(dbus-daemon --session --fork --print-address=1 --print-pid=1 | tr '\n' ' ')
read -r address buspid <<<"$bus"
pids+=("$buspid")
export DBUS_SESSION_BUS_ADDRESS=$address
rotavued --stopped --port /dev/nonexistent-board-port --house A --units 1-3 --seconds 5 \
    >"$scratch/rotavued.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do rotavuectl status --json >"$scratch/status" 2>/dev/null && break; sleep 0.1; done
cat "$scratch/status"
grep -q '"State":"stopped"' "$scratch/status"
kill "${pids[-1]}"; wait "${pids[-1]}" || true

echo "-- rotavued's MQTT bridge against mosquitto"
port=$((20000 + $$ % 20000))
cat >"$scratch/mosquitto.conf" <<CONF
listener $port 127.0.0.1
allow_anonymous true
persistence false
CONF
mosquitto -c "$scratch/mosquitto.conf" >"$scratch/mosquitto.log" 2>&1 &
pids+=($!)
sleep 0.5
cat >"$XDG_CONFIG_HOME/rotavue/rotavued.conf" <<CONF
[mqtt]
host = 127.0.0.1
port = $port
topic = rotavue/board
client_id = rotavued-board

[units]
A5 = light, Hall lamp
CONF
timeout 20 mosquitto_sub -h 127.0.0.1 -p $port -v -t 'homeassistant/#' -t 'rotavue/board/#' \
    -W 15 >"$scratch/messages" 2>/dev/null &
sub=$!
sleep 0.5
rotavued --stopped --port /dev/nonexistent-board-port --house A --units 1-3 --seconds 5 \
    >"$scratch/rotavued.log" 2>&1 &
pids+=($!)
for _ in $(seq 150); do grep -q '^rotavue/board/rotation/state ' "$scratch/messages" && break; sleep 0.1; done
kill "$sub" 2>/dev/null || true
grep -c '/config ' "$scratch/messages" | sed 's/^/discovery configs: /'
grep '^rotavue/board/status \|^rotavue/board/transmitter \|^rotavue/board/rotation/state ' "$scratch/messages"
cat "$scratch/rotavued.log"
grep -q '^rotavue/board/rotation/state ' "$scratch/messages"
echo "-- all ran"

#!/usr/bin/env bash
# Builds the Debian package from a configured build tree and checks what it holds and what it
# does: the three programs in /usr/lib/pagora with links on PATH, the data directory
# /opt/pagora, their manual pages, the guide and the example configuration, desktop entry and
# icon, a systemd user unit that verifies, the logrotate rule, the example udev rule, and the
# run-time dependencies that no library link reveals. Then it installs the package into a
# scratch root (unpacked, post-install run there with DPKG_ROOT) and uses it as an operator
# would: --version and --help, show-config on the empty installation, write-config of the
# shipped example, a sender run, and the mode (0640) and group of every file that holds
# members' names or numbers, including the files an earlier version left readable by all. A
# member of the group "pagora" who is not root then tries to take the installation over:
# replace a program, plant links at the files the programs write, start a second monitor, name
# a fault command of their own. Last, a purge removes the data and the group.
#   package_check.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
(cd "$build" && cpack -G DEB -B "$out" >/dev/null)
deb=$(ls "$out"/pagora_*.deb)
contents=$(dpkg -c "$deb" | awk '{print $6}')
fail=0
bad() { echo "$*"; fail=1; }
for f in ./usr/lib/pagora/pagora ./usr/lib/pagora/pagosend ./usr/lib/pagora/pagora-admin ./opt/pagora/ \
         ./usr/bin/pagora ./usr/bin/pagora-admin \
         ./usr/share/man/man1/pagora.1.gz ./usr/share/man/man1/pagosend.1.gz \
         ./usr/share/man/man1/pagora-admin.1.gz \
         ./usr/share/doc/pagora/Betriebshandbuch.md ./usr/share/doc/pagora/examples/pagora.example.toml \
         ./usr/share/applications/pagora.desktop ./usr/share/icons/hicolor/scalable/apps/pagora.svg \
         ./usr/lib/systemd/user/pagora.service ./usr/share/doc/pagora/examples/99-pagora-modem.rules \
         ./etc/logrotate.d/pagora; do
    grep -qx "$f" <<<"$contents" || bad "package lacks $f"
done
depends=$(dpkg-deb -f "$deb" Depends)
for d in qt6-qpa-plugins libasound2-plugins fonts-dejavu-core libqt6widgets6 libasound2; do
    grep -q "$d" <<<"$depends" || bad "Depends lacks $d: $depends"
done
version=$(dpkg-deb -f "$deb" Version)
mkdir "$out/root" "$out/control" "$out/work"
root=$out/root
opt=$root/opt/pagora
lib=$root/usr/lib/pagora
dpkg-deb -x "$deb" "$root"
dpkg-deb -e "$deb" "$out/control"
grep -qx /etc/logrotate.d/pagora "$out/control/conffiles" || bad "the logrotate rule must be a conffile"
[ -x "$out/control/postrm" ] || bad "package lacks its post-removal script"

for program in pagora pagora-admin; do
    [ "$(readlink "$root/usr/bin/$program")" = "/usr/lib/pagora/$program" ] ||
        bad "/usr/bin/$program must link to /usr/lib/pagora/$program"
done
# The programs are root's and writable by no one else.
while read -r mode owner name; do
    case $name in
        ./usr/lib/pagora/) [ "$mode $owner" = "drwxr-xr-x root/root" ] ||
            bad "$name is $mode $owner in the package, not drwxr-xr-x root/root" ;;
        ./usr/lib/pagora/*) [ "$mode $owner" = "-rwxr-xr-x root/root" ] ||
            bad "$name is $mode $owner in the package, not -rwxr-xr-x root/root" ;;
    esac
done < <(dpkg -c "$deb" | awk '{print $1, $2, $6}')

unit=$root/usr/lib/systemd/user/pagora.service
grep -q '^KillMode=control-group$' "$unit" || bad "unit must end a running sender with its monitor"
grep -q '^Type=notify$' "$unit" || bad "unit must wait for the monitor's READY=1"
grep -q '^WatchdogSec=30$' "$unit" || bad "unit must restart a monitor that stops pinging its watchdog"
grep -q '^Restart=on-failure$' "$unit" || bad "unit must restart after a failure only"
grep -q '^RestartSec=10$' "$unit" || bad "unit must pause before a restart"
grep -q '^ExecReload=/bin/kill -HUP \$MAINPID$' "$unit" || bad "unit must reload the monitor with SIGHUP"
grep -q '^ExecStart=/usr/lib/pagora/pagora$' "$unit" || bad "unit must start the root-owned program"
grep -q '^Exec=/usr/lib/pagora/pagora$' "$root/usr/share/applications/pagora.desktop" ||
    bad "desktop entry must start the root-owned program"
# The unit names /usr/lib/pagora/pagora, which exists only once installed: verify against the
# unpacked tree by pointing ExecStart there.
sed "s|/usr/lib/pagora/pagora|$lib/pagora|" "$unit" > "$out/pagora.service"
systemd-analyze verify "$out/pagora.service" || bad "systemd-analyze rejects the unit"
grep -q 'ID_MM_DEVICE_IGNORE}="1"' "$root/usr/share/doc/pagora/examples/99-pagora-modem.rules" ||
    bad "udev example must keep ModemManager away"

# The logrotate rule, pointed at a scratch copy of the log: it rotates by renaming (the monitor
# appends line by line and reopens the file each time) and never truncates.
rule=$root/etc/logrotate.d/pagora
grep -Eq '^[[:space:]]*copytruncate' "$rule" && bad "copytruncate loses a line the monitor writes meanwhile"
mkdir "$out/rotate"
printf 'line 1\r\n' > "$out/rotate/PagoraLog.txt"
sed "s|/opt/pagora/PagoraLog.txt|$out/rotate/PagoraLog.txt|; s|su root pagora|su root root|" "$rule" \
    > "$out/rotate.conf"
if logrotate --force --state "$out/rotate.state" "$out/rotate.conf"; then
    [ "$(cat "$out/rotate/PagoraLog.txt.1" 2>/dev/null)" = "$(printf 'line 1\r')" ] ||
        bad "logrotate did not keep the old lines in PagoraLog.txt.1: $(ls "$out/rotate")"
    [ ! -e "$out/rotate/PagoraLog.txt" ] || bad "the monitor, not logrotate, creates the next log"
else
    bad "logrotate rejects the rule"
fi

# --- The programs as unpacked ---------------------------------------------------------------
for program in pagora pagosend pagora-admin; do
    got=$("$lib/$program" --version) || bad "$program --version failed"
    [ "$got" = "$program $version" ] || bad "$program --version says '$got', the package $version"
    zcat "$root/usr/share/man/man1/$program.1.gz" | grep -q "^\.TH .*\"$program $version\"" ||
        bad "manual page of $program lacks its version"
    # The package keeps the files in /opt/pagora, never beside the program in /usr/lib/pagora.
    page=$(zcat "$root/usr/share/man/man1/$program.1.gz")
    grep -q '^\.I /opt/pagora$' <<<"$page" || bad "manual page of $program does not name /opt/pagora"
    ! grep -q 'Verzeichnis des Programms' <<<"$page" ||
        bad "manual page of $program places the files in the program's directory"
done
help=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 20 "$lib/pagora" --help) ||
    bad "pagora --help failed or did not end"
grep -q '^Aufruf: pagora' <<<"$help" || bad "pagora --help prints no usage: $help"
[ -z "$(ls -A "$opt")" ] || bad "pagora --help left files behind: $(ls -A "$opt")"
[ "$(ls -A "$lib" | sort | paste -sd' ')" = "pagora pagora-admin pagosend" ] ||
    bad "pagora --help wrote beside the programs: $(ls -A "$lib")"

# show-config on the empty installation: how to begin, in German, and nothing written.
cd "$out/work"
rc=0
"$lib/pagora-admin" show-config >"$out/show.out" 2>"$out/show.err" || rc=$?
[ $rc -ne 0 ] || bad "show-config without configuration must fail"
grep -q 'noch keine Konfiguration' "$out/show.err" || bad "show-config says: $(cat "$out/show.err")"
grep -q 'examples/pagora.example.toml' "$out/show.err" || bad "show-config names no example"
[ ! -s "$out/show.out" ] || bad "show-config printed: $(cat "$out/show.out")"
[ -z "$(ls -A "$out/work")" ] || bad "show-config left files: $(ls -A "$out/work")"
[ -z "$(ls -A "$opt")" ] || bad "show-config wrote into the installation: $(ls -A "$opt")"

# --- Post-install ---------------------------------------------------------------------------
if [ "$(id -u)" -ne 0 ]; then
    echo "the post-install part needs root (it sets groups); skipped"
    [ $fail = 0 ] && exit 77
    exit 1
fi
# Left by an earlier version: private files readable by all, and a link planted by a group
# member, which the post-install must not follow.
for f in SMSConfig1.dat SMSConfig2.dat PagoraSystem.toml 2025-06-01-10-00-00.log; do
    printf 'Erika Muster +49 170 1234567\r\n' > "$opt/$f"
    chmod 0644 "$opt/$f"
done
printf 'secret\n' > "$out/victim"
chmod 0600 "$out/victim"
ln -s "$out/victim" "$opt/planted.log"
touch "$opt/ZELVANOPAGORA.lock"
mkdir -p "$root/etc"
printf 'root:x:0:\n' > "$root/etc/group"
printf 'root:*::\n' > "$root/etc/gshadow"
printf 'root:x:0:0:root:/root:/bin/sh\n' > "$root/etc/passwd"
DPKG_ROOT=$root sh "$out/control/postinst" configure || bad "postinst failed"
gid=$(awk -F: '$1 == "pagora" { print $3 }' "$root/etc/group")
[ -n "$gid" ] || bad "postinst created no group pagora"
[ "$(stat -c '%a %u %g' "$opt")" = "2775 0 $gid" ] ||
    bad "/opt/pagora is $(stat -c '%a %u %g' "$opt"), not 2775 of root and group pagora ($gid)"
[ "$(stat -c '%a %u %g' "$out/victim")" = "600 0 0" ] || bad "postinst followed a planted link"
rm "$opt/planted.log"
[ ! -e "$opt/ZELVANOPAGORA.lock" ] || bad "postinst left the lock file of earlier versions"
private_ok() {  # every file with members' data: 0640, group pagora
    local f
    for f in "$@"; do
        [ "$(stat -c '%a %g' "$f")" = "640 $gid" ] ||
            bad "$(basename "$f") is $(stat -c '%a %g' "$f"), not 640 of group pagora ($gid)"
    done
}
private_ok "$opt"/SMSConfig1.dat "$opt"/SMSConfig2.dat "$opt"/PagoraSystem.toml "$opt"/*.log
rm "$opt"/SMSConfig1.dat "$opt"/SMSConfig2.dat "$opt"/PagoraSystem.toml "$opt"/*.log

# --- Configuring from the shipped example, as the guide says ---------------------------------
cp "$root/usr/share/doc/pagora/examples/pagora.example.toml" pagora.toml
(umask 022 && "$lib/pagora-admin" write-config pagora.toml) || bad "write-config rejects the example"
"$lib/pagora-admin" show-config -o shown.toml || bad "show-config of the example failed"
grep -q 'name_part1 = "Günter"' shown.toml || bad "show-config lost the example's persons"
# A sender run for a loop the plan does not know: nobody is alarmed, the run log is written and
# the run ends with its own code (5). The monitor passes loop names scrambled: "x" becomes "z".
code=0
(umask 022 && env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen PAGORA_SENDER_HIDDEN=1 \
    PAGORA_COM_DEVICE=/nonexistent/pagora-modem timeout 60 "$lib/pagosend" z) || code=$?
[ "$code" = 5 ] || bad "pagosend for an unknown loop ended with $code, not 5"
logs=("$opt"/*.log)
[ -f "${logs[0]}" ] || bad "the sender run wrote no run log"
private=("$opt"/SMSConfig1.dat "$opt"/SMSConfig2.dat "$opt"/PagoraSystem.toml
         "$opt"/PagoraSystem.last-good.toml)
[ -f "${logs[0]}" ] && private+=("${logs[@]}")
private_ok "${private[@]}"
grep -q '^com_device = "/dev/serial/by-id/usb-GSM_Modem_0123456789-if00-port0"' shown.toml || bad "the example's [system] table was lost"
shown=$out/work/shown.toml
[ "$(stat -c '%a' "$shown")" = 640 ] || bad "show-config -o wrote mode $(stat -c '%a' "$shown")"

# --- A member of the group pagora who is not root ---------------------------------------------
# Two members: 4711 runs the programs (the monitor's user), 4712 tries to take them over.
member=4711
other=4712
# The command line that runs the rest as user $1 of the group; exec'd throughout, so that $! of
# a background run is the program's own process.
user_prefix() {
    prefix=(setpriv "--reuid=$1" "--regid=$1" "--groups=$gid" --inh-caps=-all --
            env -u DISPLAY -u WAYLAND_DISPLAY "HOME=$out/member")
}
as_user() {
    local prefix
    user_prefix "$1"
    shift
    "${prefix[@]}" "$@"
}
chmod 755 "$out"
mkdir "$out/member"
chown "$member:$member" "$out/member"
as_user "$member" touch "$opt/written-by-a-member" || bad "a member cannot write into /opt/pagora"
rm -f "$opt/written-by-a-member"

# The programs: neither deleted nor replaced, nor anything put beside them.
before=$(cd "$lib" && sha256sum pagora pagosend pagora-admin)
for program in pagora pagosend pagora-admin; do
    as_user "$other" rm -f "$lib/$program" 2>/dev/null && bad "a member deleted $program"
    as_user "$other" cp /bin/true "$lib/$program" 2>/dev/null && bad "a member overwrote $program"
    as_user "$other" mv "$lib/$program" "$lib/$program.old" 2>/dev/null && bad "a member moved $program"
done
as_user "$other" ln -s /bin/true "$lib/pagosend.new" 2>/dev/null && bad "a member put a link beside the programs"
as_user "$other" mv "$lib" "$lib.old" 2>/dev/null && bad "a member moved the program directory"
as_user "$other" mv "$opt" "$opt.old" 2>/dev/null && bad "a member moved the data directory"
[ "$(cd "$lib" && sha256sum pagora pagosend pagora-admin)" = "$before" ] || bad "a member changed a program"

# The SIM's marker: the sender of the monitor's user rejects a wrong PIN on a fake phone and
# keeps its marker; the other member's link at the marker's name is not followed.
phone=$build/bin/fake_phone
if [ -x "$phone" ]; then
    cp "$phone" "$out/member/fake_phone"
    printf '0000\n' > "$out/member/pin"
    printf 'keep\n' > "$out/member/victim"
    chown "$member:$member" "$out/member/fake_phone" "$out/member/pin" "$out/member/victim"
    chmod 600 "$out/member/pin" "$out/member/victim"
    sed "s|^on_failure = .*|on_failure = \"$out/member/fault.sh\"\nsim_pin_file = \"$out/member/pin\"|" \
        pagora.toml > "$out/member/pagora.toml"
    printf '#!/bin/sh\nexit 0\n' > "$out/member/fault.sh"
    chmod 755 "$out/member/fault.sh"
    chown "$member:$member" "$out/member/pagora.toml" "$out/member/fault.sh"
    (cd "$out/member" && as_user "$member" "$lib/pagora-admin" write-config pagora.toml) ||
        bad "the member cannot write the configuration"
    as_user "$other" ln -s "$out/member/victim" "$opt/PagoraSimPinRejected" ||
        bad "the other member could not plant the link"
    user_prefix "$member"
    "${prefix[@]}" "$out/member/fake_phone" --sim-pin 1234 --path-file "$out/member/pty" &
    phone_pid=$!
    for _ in $(seq 100); do [ -s "$out/member/pty" ] && break; sleep 0.1; done
    rm -f "$opt"/*.log
    (cd "$out/member" && as_user "$member" QT_QPA_PLATFORM=offscreen PAGORA_COM_DEVICE="$(cat "$out/member/pty")" \
        timeout 60 "$lib/pagora-admin" test-sms +4917012345678 >/dev/null 2>&1) || true
    kill "$phone_pid"
    wait "$phone_pid" || true
    grep -q 'SIM-Karte hat die PIN abgelehnt' "$opt"/*.log ||
        bad "the sender never came to the PIN: $(cat "$opt"/*.log)"
    [ "$(cat "$out/member/victim")" = keep ] || bad "the sender followed the link at its PIN marker"
    [ -L "$opt/PagoraSimPinRejected" ] || bad "the link at the PIN marker was replaced"
    rm -f "$opt/PagoraSimPinRejected"
else
    bad "$phone is missing: build the target fake_phone"
fi

# The fault command: a program of another member is refused for the monitor's user (here
# "nobody"), the member's own is accepted for the member.
checked=$(PAGORA_AUDIO_DEVICE=null PAGORA_COM_DEVICE=/nonexistent/pagora-modem \
    timeout 60 "$lib/pagora-admin" check --user nobody --sound-seconds 1 2>&1) || true
grep -q "^\[FEHLER\]  Störungsbefehl: Der Störungsbefehl $out/member/fault.sh wird nicht gestartet: er gehört dem Benutzer $member" <<<"$checked" ||
    bad "check accepts another member's fault command: $(grep Störungsbefehl <<<"$checked")"
checked=$(cd "$out/member" && as_user "$member" PAGORA_AUDIO_DEVICE=null \
    PAGORA_COM_DEVICE=/nonexistent/pagora-modem timeout 60 "$lib/pagora-admin" check --sound-seconds 1 2>&1) || true
grep -q '^\[ OK \]    Störungsbefehl' <<<"$checked" ||
    bad "check refuses the member's own fault command: $(grep Störungsbefehl <<<"$checked")"

# The instance lock: a monitor of the member holds the data directory; nothing the other
# member can delete or plant lets a second monitor start.
user_prefix "$member"
"${prefix[@]}" QT_QPA_PLATFORM=offscreen PAGORA_AUDIO_DEVICE=null timeout 120 "$lib/pagora" \
    >"$out/first.out" 2>&1 &
first=$!
# Wait for its start line, not by probing the lock: a probe holds the lock for a moment and
# a monitor starting in that moment would rightly refuse to run.
for _ in $(seq 300); do
    grep -q "Monitor gestartet" "$out/first.out" 2>/dev/null && break
    kill -0 "$first" 2>/dev/null || break
    sleep 0.1
done
flock -n "$opt" true && bad "the first monitor does not lock the data directory: $(cat "$out/first.out")"
as_user "$other" rm -f "$opt/ZELVANOPAGORA.lock"
as_user "$other" ln -s /tmp "$opt/ZELVANOPAGORA.lock"
rc=0
second=$(as_user "$other" QT_QPA_PLATFORM=offscreen PAGORA_AUDIO_DEVICE=null timeout 60 "$lib/pagora" 2>&1) || rc=$?
[ $rc = 2 ] || bad "a second monitor ended with $rc, not 2: $second"
grep -q "Fehler: 'Zelvano Pagora' ist bereits gestartet" <<<"$second" || bad "the second monitor says: $second"
kill -0 "$first" 2>/dev/null || bad "the first monitor ended: $(cat "$out/first.out")"
kill "$first"
wait "$first" || true
rm -f "$opt/ZELVANOPAGORA.lock"

# --- Removal --------------------------------------------------------------------------------
DPKG_ROOT=$root sh "$out/control/postrm" remove || bad "postrm remove failed"
[ -f "$opt/SMSConfig2.dat" ] || bad "a plain remove deleted the members' data"
grep -q '^pagora:' "$root/etc/group" || bad "a plain remove deleted the group"
DPKG_ROOT=$root sh "$out/control/postrm" purge || bad "postrm purge failed"
[ ! -e "$opt" ] || bad "purge left $opt: $(ls -A "$opt")"
grep -q '^pagora:' "$root/etc/group" && bad "purge left the group pagora"
grep -q '^pagora:' "$root/etc/gshadow" && bad "purge left the group pagora in gshadow"
[ "$(cat "$out/member/victim")" = keep ] || bad "purge touched a file outside /opt/pagora"

[ $fail = 0 ] && echo "package ok: $(basename "$deb")"
exit $fail

#!/usr/bin/env bash
# Builds the Debian package from a configured build tree and checks what it holds and what it
# does: the three programs in /opt/pagora with links on PATH, their manual pages, the guide and
# the example configuration, desktop entry and icon, a systemd user unit that verifies, the
# logrotate rule, the example udev rule, and the run-time dependencies that no library link
# reveals. Then it installs the package into a scratch root (unpacked, post-install run there
# with DPKG_ROOT) and uses it as an operator would: --version and --help, show-config on the
# empty installation, write-config of the shipped example, a sender run, and the mode (0640)
# and group of every file that holds members' names or numbers, including the files an
# earlier version left readable by all.
#   package_check.sh BUILD_DIR
set -euo pipefail
build=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
(cd "$build" && cpack -G DEB -B "$out" >/dev/null)
deb=$(ls "$out"/pagora_*.deb)
contents=$(dpkg -c "$deb" | awk '{print $6}')
fail=0
bad() { echo "$*"; fail=1; }
for f in ./opt/pagora/pagora ./opt/pagora/pagosend ./opt/pagora/pagora-admin \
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
dpkg-deb -x "$deb" "$root"
dpkg-deb -e "$deb" "$out/control"
grep -qx /etc/logrotate.d/pagora "$out/control/conffiles" || bad "the logrotate rule must be a conffile"

for program in pagora pagora-admin; do
    [ "$(readlink "$root/usr/bin/$program")" = "/opt/pagora/$program" ] ||
        bad "/usr/bin/$program must link to /opt/pagora/$program"
done

unit=$root/usr/lib/systemd/user/pagora.service
grep -q '^KillMode=process$' "$unit" || bad "unit must leave running senders alone"
grep -q '^Restart=on-failure$' "$unit" || bad "unit must restart after a failure only"
grep -q '^RestartSec=10$' "$unit" || bad "unit must pause before a restart"
grep -q '^ExecReload=/bin/kill -HUP \$MAINPID$' "$unit" || bad "unit must reload the monitor with SIGHUP"
# The unit names /opt/pagora/pagora, which exists only once installed: verify against the
# unpacked tree by pointing ExecStart there.
sed "s|/opt/pagora/pagora|$opt/pagora|" "$unit" > "$out/pagora.service"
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
    got=$("$opt/$program" --version) || bad "$program --version failed"
    [ "$got" = "$program $version" ] || bad "$program --version says '$got', the package $version"
    zcat "$root/usr/share/man/man1/$program.1.gz" | grep -q "^\.TH .*\"$program $version\"" ||
        bad "manual page of $program lacks its version"
done
help=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 20 "$opt/pagora" --help) ||
    bad "pagora --help failed or did not end"
grep -q '^Aufruf: pagora' <<<"$help" || bad "pagora --help prints no usage: $help"
[ -z "$(ls -A "$opt" | grep -vx -e pagora -e pagosend -e pagora-admin)" ] ||
    bad "pagora --help left files behind: $(ls -A "$opt")"

# show-config on the empty installation: how to begin, in German, and nothing written.
cd "$out/work"
rc=0
"$opt/pagora-admin" show-config >"$out/show.out" 2>"$out/show.err" || rc=$?
[ $rc -ne 0 ] || bad "show-config without configuration must fail"
grep -q 'noch keine Konfiguration' "$out/show.err" || bad "show-config says: $(cat "$out/show.err")"
grep -q 'examples/pagora.example.toml' "$out/show.err" || bad "show-config names no example"
[ ! -s "$out/show.out" ] || bad "show-config printed: $(cat "$out/show.out")"
[ -z "$(ls -A "$out/work")" ] || bad "show-config left files: $(ls -A "$out/work")"
[ "$(ls -A "$opt" | sort | paste -sd' ')" = "pagora pagora-admin pagosend" ] ||
    bad "show-config wrote into the installation: $(ls -A "$opt")"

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
mkdir -p "$root/etc"
printf 'root:x:0:\n' > "$root/etc/group"
printf 'root:*::\n' > "$root/etc/gshadow"
printf 'root:x:0:0:root:/root:/bin/sh\n' > "$root/etc/passwd"
DPKG_ROOT=$root sh "$out/control/postinst" configure || bad "postinst failed"
gid=$(awk -F: '$1 == "pagora" { print $3 }' "$root/etc/group")
[ -n "$gid" ] || bad "postinst created no group pagora"
[ "$(stat -c '%a %g' "$opt")" = "2775 $gid" ] ||
    bad "/opt/pagora is $(stat -c '%a %g' "$opt"), not 2775 of group pagora ($gid)"
[ "$(stat -c '%a %u %g' "$out/victim")" = "600 0 0" ] || bad "postinst followed a planted link"
rm "$opt/planted.log"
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
(umask 022 && "$opt/pagora-admin" write-config pagora.toml) || bad "write-config rejects the example"
"$opt/pagora-admin" show-config -o shown.toml || bad "show-config of the example failed"
grep -q 'name_part1 = "Günter"' shown.toml || bad "show-config lost the example's persons"
# A sender run for a loop the plan does not know: nobody is alarmed, the run log is written and
# the run ends with its own code (5). The monitor passes loop names scrambled: "x" becomes "z".
code=0
(umask 022 && env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen PAGORA_SENDER_HIDDEN=1 \
    PAGORA_COM_DEVICE=/nonexistent/pagora-modem timeout 60 "$opt/pagosend" z) || code=$?
[ "$code" = 5 ] || bad "pagosend for an unknown loop ended with $code, not 5"
logs=("$opt"/*.log)
[ -f "${logs[0]}" ] || bad "the sender run wrote no run log"
private=("$opt"/SMSConfig1.dat "$opt"/SMSConfig2.dat "$opt"/PagoraSystem.toml)
[ -f "${logs[0]}" ] && private+=("${logs[@]}")
private_ok "${private[@]}"
grep -q '^com_device = "/dev/serial/by-id/usb-GSM_Modem_0123456789-if00-port0"' shown.toml || bad "the example's [system] table was lost"
shown=$out/work/shown.toml
[ "$(stat -c '%a' "$shown")" = 640 ] || bad "show-config -o wrote mode $(stat -c '%a' "$shown")"

[ $fail = 0 ] && echo "package ok: $(basename "$deb")"
exit $fail

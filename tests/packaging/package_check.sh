#!/usr/bin/env bash
# Builds the Debian package from a configured build tree and checks what it holds: the three
# programs in /opt/pagora, the desktop entry and icon, a systemd user unit that verifies, the
# example udev rule, and the run-time dependencies that no library link reveals.
#   package_check.sh BUILD_DIR
set -euo pipefail
build=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
(cd "$build" && cpack -G DEB -B "$out" >/dev/null)
deb=$(ls "$out"/pagora_*.deb)
contents=$(dpkg -c "$deb" | awk '{print $6}')
fail=0
for f in ./opt/pagora/pagora ./opt/pagora/pagosend ./opt/pagora/pagora-admin \
         ./usr/share/applications/pagora.desktop ./usr/share/icons/hicolor/scalable/apps/pagora.svg \
         ./usr/lib/systemd/user/pagora.service ./usr/share/doc/pagora/examples/99-pagora-modem.rules; do
    grep -qx "$f" <<<"$contents" || { echo "package lacks $f"; fail=1; }
done
depends=$(dpkg-deb -f "$deb" Depends)
for d in qt6-qpa-plugins libasound2-plugins libqt6widgets6 libasound2; do
    grep -q "$d" <<<"$depends" || { echo "Depends lacks $d: $depends"; fail=1; }
done
mkdir "$out/root"
dpkg-deb -x "$deb" "$out/root"
unit=$out/root/usr/lib/systemd/user/pagora.service
grep -q '^KillMode=process$' "$unit" || { echo "unit must leave running senders alone"; fail=1; }
grep -q '^Restart=on-failure$' "$unit" || { echo "unit must restart after a failure only"; fail=1; }
# The unit names /opt/pagora/pagora, which exists only once installed: verify against the
# unpacked tree by pointing ExecStart there.
sed "s|/opt/pagora/pagora|$out/root/opt/pagora/pagora|" "$unit" > "$out/pagora.service"
systemd-analyze verify "$out/pagora.service" || { echo "systemd-analyze rejects the unit"; fail=1; }
grep -q 'ID_MM_DEVICE_IGNORE}="1"' "$out/root/usr/share/doc/pagora/examples/99-pagora-modem.rules" ||
    { echo "udev example must keep ModemManager away"; fail=1; }
dpkg-deb -I "$deb" postinst >/dev/null || { echo "package lacks its postinst"; fail=1; }
[ $fail = 0 ] && echo "package ok: $(basename "$deb")"
exit $fail

#!/usr/bin/env bash
# Builds the Debian package from a build tree and checks it as an installed system would see it:
#
#   packaging/check_package.sh <build folder>
#
# its control fields, its file list, the desktop entry and the user service, lintian (no error
# and no warning), then the server unpacked into a temporary root, started against a
# temporary data home: it finds its program folder there, seeds nothing, serves the page and
# the API. Starts a server on port 8765: run it where only loopback is up (unshare -n).
set -euo pipefail
BUILD=$(realpath "$1")
WORK=$(mktemp -d)
SERVER=
trap '[ -z "$SERVER" ] || kill "$SERVER" 2>/dev/null; rm -rf "$WORK"' EXIT
fail() { echo "check_package: $*" >&2; exit 1; }

cpack --config "$BUILD/CPackConfig.cmake" -B "$WORK/out" >"$WORK/cpack.log" || { cat "$WORK/cpack.log"; exit 1; }
VERSION=$("$BUILD/bin/vantorel-server" --version | cut -d' ' -f2)
DEB="$WORK/out/vantorel_${VERSION}_amd64.deb"
[ -f "$DEB" ] || fail "no $DEB: $(ls "$WORK/out")"

# Control fields: the version of the programs, and what the programs need and start.
field() { dpkg-deb -f "$DEB" "$1"; }
[ "$(field Package)" = vantorel ] || fail "Package: $(field Package)"
[ "$(field Architecture)" = amd64 ] || fail "Architecture: $(field Architecture)"
for want in libqt6webenginecore6 libqt6webenginewidgets6 libcurl4 libzip4 libicu72 qt6-qpa-plugins; do
  field Depends | grep -q "\b$want\b" || fail "Depends lacks $want: $(field Depends)"
done
[ "$(field Recommends)" = "xdg-utils, libsecret-tools, xclip | wl-clipboard, fonts-noto-cjk" ] ||
  fail "Recommends: $(field Recommends)"
[ "$(field Suggests)" = syncthing ] || fail "Suggests: $(field Suggests)"

# The file list, exactly: a file missing or one too many is a fault of the install rules.
dpkg-deb -x "$DEB" "$WORK/root"
(cd "$WORK/root" && find . ! -type d | sort) >"$WORK/files"
diff -u - "$WORK/files" <<'LIST' || fail "the package's files differ from the list"
./usr/bin/vantorel
./usr/bin/vantorel-server
./usr/lib/systemd/user/vantorel-server.service
./usr/share/applications/vantorel.desktop
./usr/share/doc/vantorel/changelog.gz
./usr/share/doc/vantorel/copyright
./usr/share/icons/hicolor/256x256/apps/vantorel.png
./usr/share/icons/hicolor/scalable/apps/vantorel.svg
./usr/share/man/man1/vantorel-server.1.gz
./usr/share/man/man1/vantorel.1.gz
./usr/share/vantorel/contact.json
./usr/share/vantorel/index.html
./usr/share/vantorel/mode.json
./usr/share/vantorel/sample/data.json
./usr/share/vantorel/sample/worlds/w20260101090000a1b2.json
./usr/share/vantorel/templates/personal.json
./usr/share/vantorel/templates/team.json
./usr/share/vantorel/vantorel.png
LIST

# The menu entry and the service start the installed programs; the service is the agent that
# personal mode asks the service manager to start.
desktop-file-validate "$WORK/root/usr/share/applications/vantorel.desktop"
grep -qx 'Exec=/usr/bin/vantorel' "$WORK/root/usr/share/applications/vantorel.desktop" || fail "desktop entry's Exec"
grep -qx 'ExecStart=/usr/bin/vantorel-server' "$WORK/root/usr/lib/systemd/user/vantorel-server.service" ||
  fail "the service's ExecStart"
grep -q '"agent": "vantorel-server"' "$WORK/root/usr/share/vantorel/mode.json" || fail "mode.json's agent"

lintian --fail-on error,warning "$DEB" >"$WORK/lintian" 2>&1 ||
  { grep -v 'running with root privileges' "$WORK/lintian"; fail "lintian finds errors or warnings"; }

# The unpacked server against an empty data home.
"$WORK/root/usr/bin/vantorel-server" --version | grep -qx "vantorel-server $VERSION" || fail "--version"
# The network namespace is this check's own: the server's usual port is free.
PORT=8765
mkdir "$WORK/home"
KESTREN_DATA="$WORK/home" HOME="$WORK/user" KESTREN_OUTBOX="$WORK/outbox" \
  "$WORK/root/usr/bin/vantorel-server" >"$WORK/server.log" 2>&1 &
SERVER=$!
for _ in $(seq 100); do
  grep -q "http://localhost:$PORT" "$WORK/server.log" && break
  kill -0 "$SERVER" 2>/dev/null || { cat "$WORK/server.log"; fail "the server ended"; }
  sleep 0.1
done
grep -q "http://localhost:$PORT" "$WORK/server.log" || { cat "$WORK/server.log"; fail "the server did not say its address"; }
ask() { curl -sS --fail-with-body "http://127.0.0.1:$PORT$1"; }
ask / | cmp -s - "$WORK/root/usr/share/vantorel/index.html" || fail "/ is not the program folder's page"
ask /api/contact | grep -Eq "\"version\": *\"$VERSION\"" || fail "/api/contact: $(ask /api/contact)"
ask /api/data | grep -q '"nodes"' || fail "/api/data: $(ask /api/data)"
# No sample worlds (that is the desktop program's first start), nothing outside the data home.
[ ! -e "$WORK/home/data.json" ] && [ -z "$(ls -A "$WORK/home/worlds")" ] || fail "the server seeded the data home: $(ls -A "$WORK/home")"
[ ! -e "$WORK/user/.local" ] || fail "the server wrote into the user's home: $(find "$WORK/user")"
kill "$SERVER"
wait "$SERVER" || true
SERVER=
echo "check_package: $DEB is sound"

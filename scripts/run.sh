#!/usr/bin/env bash
# Installs what is missing, builds the program in its demo configuration, serves a demo
# package from a local HTTPS server and runs the program against it.
#   scripts/run.sh              a package signed by the demo: downloaded, checked, handed on
#   scripts/run.sh --tampered   the same package with one byte changed: refused, and the
#                               window shows the checker's report
# With a display the window stays until you close it. Without one the program runs under a
# virtual display, and a screenshot of the window is saved once the check is over.
set -euo pipefail
cd "$(dirname "$0")/.."
package_name=package.pkg
case "${1:-}" in
  "") ;;
  --tampered) package_name=tampered.pkg ;;
  *) echo "usage: scripts/run.sh [--tampered]" >&2; exit 2 ;;
esac

scripts/setup.sh run
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target TervinolaInstallHelper TervinolaInstallHelperDemo
demo/prepare.sh build
# shellcheck source=/dev/null # made by the build
source build/demo/demo.env

python3 demo/serve.py --port "$DEMO_PORT" --cert "$DEMO_DIR/server.pem" --key "$DEMO_DIR/server.key" \
    --package "$DEMO_DIR/$package_name" &
children=($!)
trap 'kill "${children[@]}" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  (exec 3<>"/dev/tcp/127.0.0.1/$DEMO_PORT") 2>/dev/null && break
  sleep 0.1
done

# The package goes to the demo's own Downloads folder; opening it is recorded by a stand-in.
export DEMO_DIR HOME="$DEMO_DIR/home" PATH="$DEMO_DIR/bin:$PATH"
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  export XDG_RUNTIME_DIR="$DEMO_DIR/runtime"
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
fi
if [ -n "${DISPLAY:-}" ]; then
  "$DEMO_PROGRAM"
  exit 0
fi

export DISPLAY=:77
Xvfb "$DISPLAY" -screen 0 1024x768x24 -nolisten tcp &
children+=($!)
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
# A window manager draws the title bar, where the window's icon shows.
icewm -c /dev/null >/dev/null 2>&1 &
children+=($!)
"$DEMO_PROGRAM" &
program=$!
children+=("$program")
for _ in $(seq 600); do [ -f "$DEMO_DIR/checked" ] && break; sleep 0.1; done
sleep 2
# The window with its frame, found by its title (the program's name).
window=$(xwininfo -root -tree | awk '/\("TervinolaInstallHelper/ { print $1; exit }')
import -frame -window "$window" "$DEMO_DIR/screenshot.png"
kill "$program"
echo "Screenshot of the window: $DEMO_DIR/screenshot.png"
if [ -f "$DEMO_DIR/opened.log" ]; then
  echo "Handed to the installer: $(cat "$DEMO_DIR/opened.log")"
fi

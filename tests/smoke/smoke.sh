#!/usr/bin/env bash
# Starts the whole program on the real X server (the suite runs under xvfb-run) and waits
# for its main window to appear.
set -u
prog=$1
if [ -z "${DISPLAY:-}" ]; then echo "no DISPLAY: run under xvfb-run"; exit 77; fi
export QT_QPA_PLATFORM=xcb
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
"$prog" >smoke.log 2>&1 &
pid=$!
found=0
for _ in $(seq 1 60); do
  if xwininfo -root -tree 2>/dev/null | grep -q "Тарвеск Вессар"; then found=1; break; fi
  if ! kill -0 $pid 2>/dev/null; then break; fi
  sleep 0.5
done
kill $pid 2>/dev/null; wait $pid 2>/dev/null
if [ $found -ne 1 ]; then echo "the main window did not appear"; cat smoke.log; exit 1; fi
echo "main window appeared"

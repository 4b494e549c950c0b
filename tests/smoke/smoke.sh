#!/usr/bin/env bash
# Starts the whole program on the real X server (the suite runs under xvfb-run) and waits
# for its main window to appear.
set -u
prog=$1
if [ -z "${DISPLAY:-}" ]; then
  echo "no DISPLAY: run under xvfb-run"
  [ "${CI:-}" = true ] && exit 1
  exit 77
fi
export QT_QPA_PLATFORM=xcb
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
# The title is compared as the bytes of its UTF-8 property, so the tools' locale does not matter.
want=$(printf '%s' "Тарвеск Вессар" | od -An -tu1 | tr -s ' \n' ' ' | sed 's/^ //;s/ $//')
has_title() {
  local id name
  for id in $(xwininfo -root -tree 2>/dev/null | grep -o '0x[0-9a-f]\+'); do
    name=$(xprop -id "$id" -notype -f _NET_WM_NAME 8c _NET_WM_NAME 2>/dev/null) || continue
    name=${name#*= }
    case " ${name//,/} " in *" $want "*) return 0 ;; esac
  done
  return 1
}
"$prog" >smoke.log 2>&1 &
pid=$!
found=0
for _ in $(seq 1 60); do
  if has_title; then found=1; break; fi
  if ! kill -0 $pid 2>/dev/null; then break; fi
  sleep 0.5
done
kill $pid 2>/dev/null; wait $pid 2>/dev/null
if [ $found -ne 1 ]; then echo "the main window did not appear"; cat smoke.log; exit 1; fi
echo "main window appeared"

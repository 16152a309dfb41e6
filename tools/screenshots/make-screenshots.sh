#!/usr/bin/env bash
# Makes the pictures of the README and of the dispatchers' guide with the project's own commands:
#   docs/window.png    the window on the sample installation, as it opens
#   docs/workbook.png  the workbook the report run saved, as LibreOffice prints its first page
#   docs/several.png   the question of a second run, with a copy of the workbook in the folder
# Everything runs on a private Xvfb with openbox, in a temporary folder that is removed at the
# end; the run's "open for the user" goes to a fake xdg-open, so nothing opens on any desktop.
#
# Usage: tools/screenshots/make-screenshots.sh [build folder]   (default: $KPI_BUILD_DIR or build)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-${KPI_BUILD_DIR:-build}}
out=docs
caption='КПЭ 1.5'

for tool in Xvfb openbox xprop xdotool import mogrify soffice pdftoppm; do
  command -v "$tool" >/dev/null || { echo "make-screenshots.sh: $tool is not installed (./setup.sh)" >&2; exit 1; }
done
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" -j8 --target kpi kpi-jetread kpi-make-sample

work=$(mktemp -d /tmp/kpi.XXXXXX)
pids=()
# Ends what the script started, the last started first (the tool ends its own LibreOffice).
cleanup() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

# The X server takes the first free display and names it on the pipe.
mkfifo "$work/display"
Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 -noreset 3>"$work/display" 2>"$work/xvfb.log" &
pids+=("$!")
read -r -t 20 number <"$work/display" || { echo "make-screenshots.sh: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$number"

# Everything started from here keeps to the temporary folder.
mkdir -p "$work/home" "$work/runtime" "$work/tmp" "$work/bin"
chmod 700 "$work/runtime"
export HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" TMPDIR="$work/tmp"
export XDG_CONFIG_HOME="$work/home/config" XDG_CACHE_HOME="$work/home/cache" XDG_DATA_HOME="$work/home/data"
printf '#!/bin/sh\nprintf "%%s\\n" "$*" >> "%s/opened.log"\n' "$work" >"$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"
export PATH="$work/bin:$PATH"
# Only the private X server is reachable: no other display, session or desktop bus.
unset QT_QPA_PLATFORM WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS XDG_SESSION_TYPE XDG_CURRENT_DESKTOP XAUTHORITY

openbox >"$work/openbox.log" 2>&1 &
pids+=("$!")
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done

# The window shows the path of the sample's workbook folder: a short one reads better.
root="$work/Торвелия"
"$build/bin/kpi-make-sample" "$root" >/dev/null

windows() { xdotool search --onlyvisible --name "^${caption//./\\.}\$" 2>/dev/null || true; }

# Starts the tool (its output in the log named) and sets kpi and main, its process and window.
start_kpi() {
  LANG=ru_RU.UTF-8 LC_ALL=ru_RU.UTF-8 LANGUAGE=ru "$root/KPI_15/kpi" >"$work/$1" 2>&1 &
  kpi=$!
  pids+=("$kpi")
  main=
  for _ in $(seq 300); do
    main=$(windows | head -n 1)
    [ -n "$main" ] && break
    kill -0 "$kpi" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$main" ] || { echo "make-screenshots.sh: the window did not appear" >&2; cat "$work/$1" >&2; exit 1; }
}

start_kpi kpi.log
sleep 0.5  # the first paint
mkdir -p "$out"
import -frame -window "$main" "$out/window.png"

# "Сформировать" has the focus. The run finds the sample's workbook in the folder the window
# offers and adds the report date's rows; Enter answers any box.
xdotool windowactivate --sync "$main" key --clearmodifiers Return
answered=" $main "
for _ in $(seq 1200); do
  kill -0 "$kpi" 2>/dev/null || break
  for w in $(windows); do
    case "$answered" in *" $w "*) continue ;; esac
    answered+="$w "
    xdotool windowactivate --sync "$w" key --clearmodifiers Return
  done
  sleep 0.1
done
if kill -0 "$kpi" 2>/dev/null; then
  echo "make-screenshots.sh: the report run did not end" >&2
  exit 1
fi
status=0
wait "$kpi" || status=$?
if [ "$status" -ne 0 ]; then
  echo "make-screenshots.sh: the report run failed ($status)" >&2
  cat "$work/kpi.log" >&2
  exit 1
fi

saved=$(find "$root" -name 'Формуляр по КПЭ доставки_*.xls' | head -n 1)
[ -n "$saved" ] || { echo "make-screenshots.sh: no workbook was saved" >&2; exit 1; }

# The workbook as LibreOffice prints it (landscape, one page wide), first page only.
env -u DISPLAY soffice --headless --norestore --nologo "-env:UserInstallation=file://$work/office" \
  --convert-to pdf --outdir "$work/pdf" "$saved" >"$work/soffice.log" 2>&1
pdf=$(find "$work/pdf" -name '*.pdf' | head -n 1)
[ -n "$pdf" ] || { echo "make-screenshots.sh: the workbook did not convert" >&2; cat "$work/soffice.log" >&2; exit 1; }
pdftoppm -png -r 200 -f 1 -l 1 -singlefile "$pdf" "$work/workbook"
# The table without the page's empty margins.
mogrify -trim +repage -bordercolor white -border 16 "$work/workbook.png"
cp "$work/workbook.png" "$out/workbook.png"

# A second run with a copy of the saved workbook beside it asks which one to take; the picture
# is of that box, which is then answered "Нет" (Esc): nothing is changed.
cp "$saved" "${saved%.xls} - копия.xls"
start_kpi kpi2.log
xdotool windowactivate --sync "$main" key --clearmodifiers Return
question=
for _ in $(seq 300); do
  question=$(windows | grep -vx "$main" | head -n 1 || true)
  [ -n "$question" ] && break
  sleep 0.1
done
[ -n "$question" ] || { echo "make-screenshots.sh: the question did not come" >&2; exit 1; }
sleep 0.5  # the first paint
import -frame -window "$question" "$out/several.png"
xdotool windowactivate --sync "$question" key --clearmodifiers Escape
wait "$kpi" || true
echo "$out/window.png, $out/workbook.png (from $(basename "$saved")), $out/several.png"

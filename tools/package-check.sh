#!/usr/bin/env bash
# The Debian packages as a user gets them: builds them (Release, into
# build-release/packages), unpacks them into a fresh folder and checks what
# was installed: the files and desktop entries, that every program finds its
# libraries (the package's own through its run path, the system's from
# packages the package depends on), that the installed engine host serves the
# installed test viewer on its own private Xvfb, and that the installed console
# shows its window and tray icon there with a private session bus, loading only
# plugins of packages it depends on. Ends with "package: N passed, N failed".
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh
build=build-release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target tessaviewConsole enginehost testviewer
rm -rf "$build/packages"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$build/packages" >/dev/null
id=$(sed -n 's/^TESSAVIEW_BUNDLE_ID:STRING=//p' "$build/CMakeCache.txt")
product=$(echo "$build"/packages/tessaview_*.deb)
testviewer_deb=$(echo "$build"/packages/tessaview-testviewer_*.deb)

limit=30  # seconds, for every wait below
work=$(mktemp -d)
root=$work/root
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
passed=0
failed=0
check() {  # name command...: runs one check and counts it
  local name=$1
  shift
  if "$@"; then
    echo "ok $name"
    passed=$((passed + 1))
  else
    echo "FAILED $name"
    failed=$((failed + 1))
  fi
}
# Waits until a line of the file matches the pattern, as the writer adds to
# it; fails at once when the writer has ended without such a line.
line_await() {  # file pattern writer-pid
  local lines status=0
  exec {lines}< <(exec tail -n +1 -s 0.1 -f --pid="$3" "$1" 2>/dev/null)
  local follower=$!
  timeout "$limit" grep -q -m1 -- "$2" <&"$lines" || status=$?
  kill "$follower" 2>/dev/null || true
  exec {lines}<&-
  return "$status"
}
# Waits for the process to end; its exit status then, 124 when it did not end.
exit_await() {  # pid
  timeout "$limit" tail -s 0.1 --pid="$1" -f /dev/null || return 124
  local status=0
  wait "$1" || status=$?
  return "$status"
}

for deb in "$product" "$testviewer_deb"; do dpkg -x "$deb" "$root"; done

files_installed() {
  local missing=0 file
  for file in usr/bin/tessaviewConsole usr/lib/tessaview/libplatformbridge.so usr/libexec/tessaview/enginehost \
    usr/libexec/tessaview/testviewer "usr/share/applications/$id.desktop" \
    "usr/share/icons/hicolor/scalable/apps/$id.svg" "usr/share/tessaview/autostart/$id.desktop"; do
    [ -f "$root/$file" ] || { echo "  missing: /$file"; missing=1; }
  done
  return $missing
}
check "the packages hold the programs, the library, the icon and the desktop entries" files_installed

# Both entries start the installed console, as the console's own autostart
# entry does; the menu's names the installed icon.
desktop_entries() {
  local entry ok=0
  for entry in "$root/usr/share/applications/$id.desktop" "$root/usr/share/tessaview/autostart/$id.desktop"; do
    desktop-file-validate "$entry" || ok=1
    grep -qx "Exec=/usr/bin/tessaviewConsole" "$entry" || { echo "  $entry: Exec is not the installed console"; ok=1; }
  done
  grep -qx "Icon=$id" "$root/usr/share/applications/$id.desktop" || { echo "  the menu entry names another icon"; ok=1; }
  return $ok
}
check "the desktop entries are valid and start the installed console" desktop_entries

# The Debian packages that hold files, learnt in one query: each path under
# the merged /lib and /usr/lib names it may have been registered with.
declare -A owners
owners_learn() {  # paths...
  local path real variants=() line
  for path in "$@"; do
    real=$(realpath -e "$path" 2>/dev/null) || continue
    for path in "$path" "$real"; do variants+=("$path" "/usr${path#/usr}" "${path#/usr}"); done
  done
  while IFS= read -r line; do
    owners[${line#*: }]=${line%%:*}
  done < <(dpkg-query -S "${variants[@]}" 2>/dev/null || true)
}
owner() {  # path: its package, learnt before
  local path real
  real=$(realpath -e "$1" 2>/dev/null) || return 1
  for path in "$1" "$real"; do
    for path in "$path" "/usr${path#/usr}" "${path#/usr}"; do
      [ -n "${owners[$path]:-}" ] && { echo "${owners[$path]}"; return 0; }
    done
  done
  return 1
}
depends_names() {  # deb: the package names of its Depends, one a line
  dpkg-deb -f "$1" Depends | tr ',|' '\n\n' | sed 's/(.*)//; s/^ *//; s/ *$//' | grep .
}
# Every program and library loads from the install folder without help, its
# own library through its run path, and each system library it needs directly
# comes from a package its package depends on.
libraries_resolved() {
  local deb path file needed resolved package ok=0 loads=()
  for deb in "$product" "$testviewer_deb"; do
    while read -r path; do
      file=$root/${path#./}
      [ -f "$file" ] && head -c 4 "$file" | grep -q "ELF" || continue
      local linked
      linked=$(ldd "$file")
      if grep "not found" <<<"$linked"; then ok=1; fi
      for needed in $(readelf -d "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
        # "name => path (address)", or "path (address)" for the loader.
        resolved=$(awk -v lib="$needed" '$1 == lib && $2 == "=>" && $3 ~ "^/" { print $3 } $1 ~ "/" lib "$" { print $1 }' <<<"$linked")
        loads+=("$deb|$path|$needed|$resolved")
      done
    done < <(dpkg-deb -c "$deb" | awk '{ print $6 }')
  done
  owners_learn $(printf '%s\n' "${loads[@]}" | cut -d'|' -f4 | grep . | sort -u)
  local load
  declare -A depends
  for deb in "$product" "$testviewer_deb"; do depends[$deb]=$(depends_names "$deb"); done
  for load in "${loads[@]}"; do
    IFS='|' read -r deb path needed resolved <<<"$load"
    if [ "$needed" = libplatformbridge.so ]; then
      [ "$resolved" -ef "$root/usr/lib/tessaview/libplatformbridge.so" ] ||
        { echo "  $path: $needed from '$resolved', not from the package"; ok=1; }
      continue
    fi
    package=$(owner "$resolved") || { echo "  $path: $needed ('$resolved') belongs to no package"; ok=1; continue; }
    grep -qx "$package" <<<"${depends[$deb]}" || { echo "  $path: $needed of $package, not in Depends"; ok=1; }
  done
  return $ok
}
check "every program finds its libraries, each from a package in Depends" libraries_resolved

# The installed engine host on its own Xvfb serves the installed test viewer.
port=""
host=""
for candidate in $(shuf -i 20000-60000 -n 100); do
  if [ -z "$(ss -Htuln "sport = :$candidate")" ]; then port=$candidate; break; fi
done
viewer() {
  "$root/usr/libexec/tessaview/testviewer" --port "$port" "$@"
}
host_serves() {
  env -u DISPLAY -u WAYLAND_DISPLAY XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state" \
    "$root/usr/libexec/tessaview/enginehost" --listen "127.0.0.1:$port" >"$work/host.out" 2>"$work/host.err" &
  host=$!
  pids+=("$host")
  line_await "$work/host.out" "^started$" "$host" || { echo "  the host did not start:"; cat "$work/host.out" "$work/host.err"; return 1; }
  # The listener starts after "started": each discovery request waits up to a
  # second for its answer.
  local attempt report
  for attempt in $(seq 20); do
    report=$(viewer --discover-only --timeout 1000)
    grep -q '"result":"ok"' <<<"$report" && break
  done
  report=$(viewer --device-id PACKAGE-CHECK --frames 4 --timeout 10000)
  grep -q '"result":"ok",' <<<"$report" && grep -q '"pictures":[1-9]' <<<"$report" &&
    grep -q '"decodeFailures":0,' <<<"$report" || { echo "  viewer: $report"; return 1; }
  line_await "$work/host.out" "^connected	PACKAGE-CHECK	" "$host" || { echo "  the host did not report the viewer"; return 1; }
}
check "the installed engine host serves the installed test viewer" host_serves
display=$(sed -n 's/^display\t//p' "$work/host.out")

# The installed console on the host's X server, with a tray and a private
# session bus: its window shows, its tray icon is drawn (the SVG image plugin),
# it prints its start, and SIGTERM ends it with status 0. Qt names each plugin
# it loads; every one must come from a package in Depends.
console_starts() {
  [ -n "$display" ] || { echo "  no X server: the host did not start"; return 1; }
  mkdir -p "$work/runtime" && chmod 700 "$work/runtime"
  DISPLAY=$display trayer --edge bottom --align right --widthtype request --height 32 >/dev/null 2>&1 &
  pids+=($!)
  local bus_address bus_pid
  { read -r bus_address && read -r bus_pid; } < <(dbus-daemon --session --fork --print-address=1 --print-pid=1)
  pids+=("$bus_pid")
  DISPLAY=$display DBUS_SESSION_BUS_ADDRESS=$bus_address XDG_RUNTIME_DIR="$work/runtime" \
    XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state" QT_DEBUG_PLUGINS=1 \
    "$root/usr/bin/tessaviewConsole" >"$work/console.out" 2>"$work/console.err" &
  local console=$! ok=0
  pids+=("$console")
  DISPLAY=$display timeout "$limit" xdotool search --sync --all --onlyvisible --pid "$console" \
    --name "^tessaview Driver Console$" >/dev/null || { echo "  no console window"; ok=1; }
  line_await "$work/console.err" 'plugins/imageformats/libqsvg.so" loaded library' "$console" ||
    { echo "  the tray icon was not drawn"; ok=1; }
  line_await "$work/console.out" "^Notification permission granted: " "$console" || { echo "  the console did not start"; ok=1; }
  kill -TERM "$console" 2>/dev/null
  exit_await "$console" || { echo "  SIGTERM: exit status $?"; ok=1; }
  local depends plugin package plugins
  depends=$(depends_names "$product")
  plugins=$(sed -n 's/^qt.core.library: "\(\/.*\)" loaded library$/\1/p' "$work/console.err")
  owners_learn $plugins
  for plugin in $plugins; do
    package=$(owner "$plugin") && grep -qx "$package" <<<"$depends" ||
      { echo "  plugin $plugin of '$package', not in Depends"; ok=1; }
  done
  ((ok == 0)) || { cat "$work/console.out"; tail -n 20 "$work/console.err"; }
  return $ok
}
check "the installed console shows its window and tray icon and ends on SIGTERM" console_starts

host_stops() {
  kill -TERM "$host" 2>/dev/null
  exit_await "$host" && grep -qx "stopped" "$work/host.out"
}
check "the installed engine host stops on SIGTERM" host_stops

echo "package: $passed passed, $failed failed"
((failed == 0))

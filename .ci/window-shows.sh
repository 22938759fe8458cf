#!/usr/bin/env bash
# window-shows.sh PROGRAM TITLE: starts PROGRAM on the current X display with a home of its own, waits
# 30 seconds at most for a shown window named TITLE, then ends the program. Exits non-zero when the
# window never shows or the program ends first.
set -uo pipefail
program=$1 title=$2
# A program may own several windows of that name (Qt adds a hidden 1×1 one): any one shown will do.
shown_window() {
  local id
  for id in $(xwininfo -root -tree 2>/dev/null | grep -F "\"$1\":" | awk '{print $1}'); do
    xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable' && return 0
  done
  return 1
}
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache XDG_CONFIG_HOME=$home/config "$program" &
pid=$!
shown=1
start=$SECONDS
deadline=$((start + 30))
while ((SECONDS < deadline)); do
  if shown_window "$title"; then
    shown=0
    break
  fi
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.2
done
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
if ((shown == 0)); then
  echo "The window \"$title\" showed after $((SECONDS - start)) s."
else
  echo "The window \"$title\" did not show within 30 seconds." >&2
fi
exit "$shown"

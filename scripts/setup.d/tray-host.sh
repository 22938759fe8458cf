#!/usr/bin/env bash
# A real tray host for the end-to-end tray test: trayer embeds the application's tray item as a
# desktop panel does.
set -euo pipefail
if ! dpkg-query -W -f='${Status}' trayer 2>/dev/null | grep -q 'install ok installed'; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends trayer >/dev/null
fi

#!/usr/bin/env bash
# A window manager for the real-window tests: moving a frameless window by its top row and minimising
# it are the window manager's work, which a bare X server does not do.
set -euo pipefail
if ! dpkg-query -W -f='${Status}' openbox 2>/dev/null | grep -q 'install ok installed'; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends openbox >/dev/null
fi

#!/usr/bin/env bash
# Runs a Windows program under wine in the project's own wine prefix, quietly.
# CTest of the Windows build starts every test through this script.
set -euo pipefail
export WINEPREFIX=${WINEPREFIX:-${VELDRIN_CACHE:-${XDG_CACHE_HOME:-${HOME:-/tmp}/.cache}/veldrin-interface}/wine-prefix}
export WINEDEBUG=${WINEDEBUG:--all}
# No desktop entries in $HOME, and no offer to download Mono or Gecko (the
# machine has no internet, and the offer is a dialog that waits for a click).
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-winemenubuilder.exe=d;mscoree=d;mshtml=d}
exec wine "$@"

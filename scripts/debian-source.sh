# Debian's source packages for the builds for Windows (scripts/build-*-msw.sh
# source this file).
#
#   dir=$(debian_source PACKAGE)   unpacks PACKAGE's source into the current
#                                  folder unless it is there already, and
#                                  prints its folder
#
# `apt-get source` needs source entries for the archive the machine already
# uses; they are added beside its own entries when they are missing.

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"

ensure_source_entries() {
    if apt-get source --print-uris "$1" >/dev/null 2>&1; then return; fi
    local list=/etc/apt/sources.list.d/veldrin-deb-src.sources
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
        sed 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources | $SUDO tee "$list" >/dev/null
    elif [ -f /etc/apt/sources.list ]; then
        grep -E '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' |
            $SUDO tee /etc/apt/sources.list.d/veldrin-deb-src.list >/dev/null
    fi
    $SUDO apt-get update -q >&2
}

debian_source() {
    local package=$1 dir
    dir=$(find . -maxdepth 1 -type d -name "$package-*" | head -n1)
    if [ -z "$dir" ]; then
        ensure_source_entries "$package"
        apt-get source -q "$package" >&2
        dir=$(find . -maxdepth 1 -type d -name "$package-*" | head -n1)
    fi
    [ -n "$dir" ] || { echo "could not get the $package source package" >&2; return 1; }
    (cd "$dir" && pwd)
}

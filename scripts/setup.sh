#!/usr/bin/env bash
# Installs whatever on scripts/packages.txt is missing. Sourced by scripts/test and scripts/run.
# A machine that already has everything starts at once: apt-get runs only when something is missing.
set -euo pipefail

korvane_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

korvane_install_packages() {
    local wanted missing=()
    wanted=$(grep -v -E '^\s*(#|$)' "$korvane_root/scripts/packages.txt")
    for pkg in $wanted; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing missing packages: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# configure_and_build BUILD_DIR [extra cmake args...]
korvane_build() {
    local dir=$1; shift
    cmake -S "$korvane_root" -B "$dir" -G Ninja "$@"
    cmake --build "$dir" --parallel "$(nproc)"
}

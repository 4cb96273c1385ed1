#!/usr/bin/env bash
# Installs what `make test` needs when it is missing: the compilers, the
# test libraries, the Windows and cross tool chains with wine and qemu-user,
# and the tools of the package checks. Which tool is missing, and which
# Debian package brings it, is cmake/tools.cmake's to say. On Debian as
# root the packages are installed with apt-get; else, or when apt-get
# fails (no network, a package the mirror does not have, another apt at
# work), the script names those it could not install and fails, and make
# test stops there.
#
#   bash scripts/install-test-deps.sh
set -euo pipefail
cd "$(dirname "$0")/.."

# The packages of the missing tools, on one line. Without cmake nothing
# else can be looked for yet.
missing() {
    if command -v cmake >/dev/null; then
        cmake -P cmake/tools.cmake
    else
        echo cmake
    fi
}

found=$(missing)
read -ra need <<<"$found"
if [ ${#need[@]} -eq 0 ]; then
    exit 0
fi
later=""
if [ "${need[*]}" = cmake ]; then
    later=" (with cmake in place, this script names whatever else is missing)"
fi
if ! command -v apt-get >/dev/null || [ ! -f /etc/debian_version ]; then
    echo "The tests need these Debian packages, or what they hold: ${need[*]}$later" >&2
    echo "This is not a Debian system: install the equivalents, then run make test again." >&2
    exit 1
fi
if [ "$(id -u)" -ne 0 ]; then
    echo "The tests need these packages: ${need[*]}$later" >&2
    echo "Install them as root (apt-get install --no-install-recommends ${need[*]}), then run make test again." >&2
    exit 1
fi

# Stops for packages that apt-get could not install: those the tools are
# still missing, named.
cannot_install() {
    local step=$1 still
    still=$(missing)
    [ -n "$still" ] || still="${need[*]}"
    echo "make test could not install these packages: $still" >&2
    echo "(apt-get $step failed, as shown above: without a network, or with another" \
        "apt-get or dpkg at work, it cannot)." >&2
    echo "Install them (apt-get install --no-install-recommends $still), then run make test again." >&2
    exit 1
}

export DEBIAN_FRONTEND=noninteractive
updated=""
install() {
    echo "Installing $* ..."
    if [ -z "$updated" ]; then
        apt-get update -q || cannot_install update
        updated=yes
    fi
    apt-get install -y -q --no-install-recommends "$@" || cannot_install install
}
install "${need[@]}"
# cmake itself may have been all that could be looked for.
found=$(missing)
read -ra need <<<"$found"
if [ ${#need[@]} -ne 0 ]; then
    install "${need[@]}"
    found=$(missing)
    read -ra need <<<"$found"
fi
if [ ${#need[@]} -ne 0 ]; then
    echo "make test could not install these packages: ${need[*]}" >&2
    echo "(apt-get installed them, but the tools they should bring are still not found)." >&2
    exit 1
fi

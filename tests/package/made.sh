#!/usr/bin/env bash
# The Debian package made by cpack as a user makes it from a checkout that is read-only to them: in a
# mount namespace of our own the source tree is mounted read-only over itself and the build tree
# writable, so the install step (the map files, the manual pages) may write only the build tree. Where
# no mount namespace can be made, cpack runs with the checkout as it is.
#   made.sh SOURCE_DIR BINARY_DIR
set -euo pipefail
source_dir="$(realpath "$1")" binary_dir="$(realpath "$2")"
cd "$binary_dir"
hide=(unshare --mount --propagation private)
[ "$(id -u)" = 0 ] || hide=(unshare --user --map-root-user --mount --propagation private)
if ! "${hide[@]}" true 2>/dev/null; then
    echo "no mount namespace here: packaging with the checkout writable"
    exec cpack -G DEB --config CPackConfig.cmake
fi
"${hide[@]}" bash -euo pipefail -c '
    source_dir="$1" binary_dir="$2"
    writable="$(mktemp -d)"
    mount --bind "$binary_dir" "$writable"
    mount --bind "$source_dir" "$source_dir"
    mount -o remount,bind,ro "$source_dir"
    case "$binary_dir/" in "$source_dir"/*) mount --bind "$writable" "$binary_dir" ;; esac
    ! touch "$source_dir/.vemi-write-probe" 2>/dev/null || { echo "FAIL: the checkout is still writable"; exit 1; }
    echo "the checkout is read-only"
    cd "$binary_dir"
    cpack -G DEB --config CPackConfig.cmake
' bash "$source_dir" "$binary_dir"

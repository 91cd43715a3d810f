#!/usr/bin/env bash
# The Debian package as a user unpacks it, anywhere, with the checkout it was built from out of reach:
# no path of the build machine in any file of it (compressed files read through), lintian finds no
# error, and from the unpacked copy, in a mount namespace where a tmpfs lies over the source and build
# trees, vemi-bench flies a shipped scenario and vemi-data imports a list of idents with every file
# found from where the programs are. Exit 77 (skipped) where no mount namespace can be made.
#   unpacked.sh DEB SOURCE_DIR BINARY_DIR
set -euo pipefail
deb="$(realpath "$1")" source_dir="$(realpath "$2")" binary_dir="$(realpath "$3")"
work="$(mktemp -d /tmp/vemi-deb-XXXXXX)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

root="$work/root"
dpkg-deb -x "$deb" "$root"
for dir in "$source_dir" "$binary_dir"; do
    found="$(grep -rlF "$dir" "$root" || true)"
    found+="$(find "$root" -name '*.gz' -exec sh -c 'zcat "$2" | grep -qF "$1" && echo "$2"' _ "$dir" {} \;)"
    [ -z "$found" ] || fail "the build machine's $dir is named in: $found"
done
echo "no path of the build machine in the package"

lintian_out="$(lintian --fail-on error "$deb" 2>&1)" || fail "lintian found an error: $lintian_out"
echo "$lintian_out" | grep -v 'running with root privileges' || true
echo "lintian: no error"

# The inputs, copied out before the checkout is hidden.
run="$work/run"
mkdir -p "$run"
cp "$source_dir/tools/vemi-data/tests/plans/eddf_eddm.txt" "$run/"
cp "$source_dir/tools/vemi-data/tests/plans/expected/eddf_eddm_txt.sit" "$run/expected.sit"

hide=(unshare --mount --propagation private)
[ "$(id -u)" = 0 ] || hide=(unshare --user --map-root-user --mount --propagation private)
"${hide[@]}" true 2>/dev/null || { echo "skipped: no mount namespace can be made here"; exit 77; }
"${hide[@]}" bash -euo pipefail -c '
    root="$1" run="$2"
    shift 2
    for dir in "$@"; do [ ! -d "$dir" ] || mount -t tmpfs -o size=1m none "$dir"; done
    for dir in "$@"; do [ ! -e "$dir" ] || [ -z "$(ls -A "$dir")" ] || { echo "FAIL: $dir still seen"; exit 1; }; done
    echo "source and build trees hidden: $*"
    cd "$run"
    "$root/usr/bin/vemi-bench" fly "$root/usr/share/vemi415/scenarios/golden/bergen-all-layers.json" --json \
        > fly.json 2> fly.err
    "$root/usr/bin/vemi-data" plan eddf_eddm.txt --out plan.sit
' _ "$root" "$run" "$binary_dir" "$source_dir" ||
    fail "a program failed in the unpacked copy: $(tail -3 "$run/fly.err" 2>/dev/null)"

grep -q '"faults": \[\]' "$run/fly.json" || fail "vemi-bench fly: host faults: $(cat "$run/fly.json")"
grep -q '"frames_run": 130,' "$run/fly.json" || fail "vemi-bench fly: not the scenario's 130 frames"
! grep -q 'not available' "$run/fly.err" || fail "vemi-bench fly: $(grep 'not available' "$run/fly.err")"
cmp "$run/plan.sit" "$run/expected.sit" || fail "vemi-data plan: not the expected bytes"
echo "unpacked package: vemi-bench fly and vemi-data plan passed"

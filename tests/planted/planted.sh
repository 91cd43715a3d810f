#!/usr/bin/env bash
# The programs run from a folder holding a planted libvemi415.so (one that announces itself when
# loaded): they load their own instrument and data, never the current folder's. Where the program's
# folder cannot be known (/proc hidden by a tmpfs in a mount namespace of our own) they say so, name the
# options to give, and load nothing. Run from a folder deleted under them, they still start.
#   planted.sh VEMI_BENCH VEMI_DATA PLANTED_LIBRARY SCENARIO IDENT_LIST
set -euo pipefail
bench="$1" data="$2" planted="$3" scenario="$4" idents="$5"
work="$(mktemp -d /tmp/vemi-planted-XXXXXX)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export VEMI_PLANTED_MARK="$work/announced"
cp "$planted" "$work/libvemi415.so"
cd "$work"

"$bench" fly "$scenario" >fly.out 2>&1 || fail "vemi-bench fly: $(tail -3 fly.out)"
"$data" plan "$idents" --out plan.sit >plan.out 2>&1 || fail "vemi-data plan: $(tail -3 plan.out)"
[ ! -e announced ] || fail "the planted library was loaded"
echo "own instrument and data used beside a planted libvemi415.so"

hide=(unshare --mount --propagation private)
[ "$(id -u)" = 0 ] || hide=(unshare --user --map-root-user --mount --propagation private)
if "${hide[@]}" true 2>/dev/null; then
    # without_proc PROGRAM ARGS...: the program where /proc/self/exe cannot be read; its exit status.
    without_proc() { "${hide[@]}" sh -c 'mount -t tmpfs none /proc && exec "$@"' sh "$@"; }
    ! without_proc "$bench" fly "$scenario" >hidden.out 2>&1 || fail "vemi-bench fly ran without knowing its folder"
    grep -q "cannot tell which folder it is in.*give --library, --assets, --navdata" hidden.out ||
        fail "vemi-bench without /proc: $(cat hidden.out)"
    ! without_proc "$data" plan "$idents" --out hidden.sit >hidden.out 2>&1 || fail "vemi-data ran without its navdata"
    grep -q "cannot tell which folder it is in.*give --navdata" hidden.out || fail "vemi-data without /proc: $(cat hidden.out)"
    [ ! -e announced ] || fail "the planted library was loaded without /proc"
    echo "without /proc: both say so and ask for the options"
else
    echo "no mount namespace here: the case without /proc not run"
fi

mkdir gone && cd gone && rmdir ../gone
"$bench" --help >/dev/null 2>&1 || fail "vemi-bench does not start in a deleted folder"
"$data" --help >/dev/null 2>&1 || fail "vemi-data does not start in a deleted folder"
cd "$work"
echo "both start in a deleted folder"

# The planted library does announce itself when loaded on purpose: the checks above mean something.
"$bench" fly "$scenario" --library "$work/libvemi415.so" >/dev/null 2>&1 || true
[ -e announced ] || fail "the planted library did not announce itself when loaded on purpose"
echo "the planted library announces itself when named with --library"

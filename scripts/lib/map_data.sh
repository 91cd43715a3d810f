# The instrument's default map data: data/world_coast.dat and data/rivers.dat, made from the GSHHG and
# WDBII data of the Debian packages (gmt, gmt-gshhg-low, gmt-gshhg-high) by the built vemi-data, not
# kept in git. Sourced by scripts/demo and scripts/test after the native build.
#
# The resolution is GSHHG "high" unless VEMI_MAP_RESOLUTION says otherwise (crude, low, intermediate,
# high, full). The files are remade when missing or when the stamp build/map_data.stamp (the commands,
# vemi-data's version, GMT's version and the GSHHG package version) no longer matches.

# ensure_map_data [RUN_DIR...]: builds vemi-data in the default build, makes the two files when they
# are missing or out of date, and links data/ into each run directory given (the instrument opens
# data/... relative to its current directory).
ensure_map_data() {
    local root run
    root="$(pwd)"
    cmake --build --preset default --target vemi-data >/dev/null
    make_map_data "$root/build/default/tools/vemi-data/vemi-data"
    for run in "$@"; do
        mkdir -p "$run"
        [ -e "$run/data" ] || ln -s "$root/data" "$run/data"
    done
}

# make_map_data TOOL [DIR]: makes the two files with TOOL (a built vemi-data) in DIR/data, with the
# stamp DIR/build/map_data.stamp, when they are missing or out of date. DIR is the repository root
# unless given (the install step gives a folder of the build tree: the checkout is not written then).
# From the repository root.
make_map_data() {
    local root tool dir resolution stamp wanted
    root="$(pwd)"
    tool="$1"
    dir="${2:-.}"
    resolution="${VEMI_MAP_RESOLUTION:-high}"
    local coast_command=("$tool" coast --resolution "$resolution" --out data/world_coast.dat)
    local rivers_command=("$tool" rivers --resolution "$resolution" --out data/rivers.dat)
    wanted="$(printf '%s\n' "${coast_command[*]#"$root/"}" "${rivers_command[*]#"$root/"}" \
        "$("$tool" --version)" "gmt $(gmt --version 2>/dev/null)" \
        "gmt-gshhg-high $(dpkg-query -W -f='${Version}' gmt-gshhg-high 2>/dev/null)")"
    map_data_current "$dir" "$wanted" && return 0
    mkdir -p "$dir/data" "$dir/build"
    stamp="$dir/build/map_data.stamp"
    rm -f "$stamp"
    if [ "$dir" != . ] && map_data_current . "$wanted"; then
        # The checkout's own files are up to date: the same files, copied.
        cp data/world_coast.dat data/rivers.dat "$dir/data/"
    else
        echo "== map data: building $dir/data/world_coast.dat and rivers.dat ($resolution) from GSHHG" >&2
        (cd "$dir" && "${coast_command[@]}" && "${rivers_command[@]}")
    fi
    printf '%s\n' "$wanted" > "$stamp"
}

# map_data_current DIR WANTED: DIR/data holds both files, made as WANTED says.
map_data_current() {
    [ -s "$1/data/world_coast.dat" ] && [ -s "$1/data/rivers.dat" ] &&
        [ "$(cat "$1/build/map_data.stamp" 2>/dev/null)" = "$2" ]
}

# Run as a program by the native build's install step (cmake/package-deb.cmake), with that build's
# vemi-data, making the files in a folder of the build tree: map_data.sh TOOL DIR.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    set -euo pipefail
    dir="$(realpath -m "$2")"
    cd "$(dirname "$0")/../.."
    make_map_data "$1" "$dir"
fi

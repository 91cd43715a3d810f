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

# make_map_data TOOL: makes the two files with TOOL (a built vemi-data) when they are missing or out of
# date. From the repository root.
make_map_data() {
    local root tool resolution stamp wanted
    root="$(pwd)"
    tool="$1"
    resolution="${VEMI_MAP_RESOLUTION:-high}"
    local coast_command=("$tool" coast --resolution "$resolution" --out data/world_coast.dat)
    local rivers_command=("$tool" rivers --resolution "$resolution" --out data/rivers.dat)
    stamp=build/map_data.stamp
    wanted="$(printf '%s\n' "${coast_command[*]#"$root/"}" "${rivers_command[*]#"$root/"}" \
        "$("$tool" --version)" "gmt $(gmt --version 2>/dev/null)" \
        "gmt-gshhg-high $(dpkg-query -W -f='${Version}' gmt-gshhg-high 2>/dev/null)")"
    if [ ! -s data/world_coast.dat ] || [ ! -s data/rivers.dat ] || [ "$(cat "$stamp" 2>/dev/null)" != "$wanted" ]; then
        echo "== map data: building data/world_coast.dat and data/rivers.dat ($resolution) from GSHHG" >&2
        mkdir -p data
        mkdir -p build && rm -f "$stamp"
        "${coast_command[@]}"
        "${rivers_command[@]}"
        printf '%s\n' "$wanted" > "$stamp"
    fi
}

# Run as a program by the native build's install step (cmake/package-deb.cmake), with that build's
# vemi-data: map_data.sh TOOL.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    set -euo pipefail
    cd "$(dirname "$0")/../.."
    make_map_data "$1"
fi

#!/usr/bin/env bash
# Makes the bench's own small map data files for western Norway from GSHHG (Debian gmt with
# gmt-gshhg-low/-high, LGPL 3 or later): shorelines at intermediate resolution and all rivers at high resolution. The
# run directory uses them when the repository's data/world_coast.dat and data/rivers.dat are missing.
#   bench/data/make-map-files.sh   (rewrites bench/data/coast_west_norway.dat and rivers_west_norway.dat)
set -euo pipefail
cd "$(dirname "$0")"
region=2/12/57.5/64.5

# gmt's multi-segment text (">" before each segment) to the map file format: a header with the line
# count, the slice count and the reselection step (arc-seconds), then per line its bounding box and
# point count followed by its points (longitude latitude, degrees).
to_map_file() {
    awk -v slices=8 -v step=60 '
        function flush() {
            if (n < 2) { n = 0; return }
            lines++
            out = out sprintf("%d %.6f %.6f %.6f %.6f %d\n", lines - 1, lonLo, latLo, lonHi, latHi, n) points
            n = 0; points = ""
        }
        /^>/ { flush(); next }
        NF >= 2 {
            lon = $1 + 0; lat = $2 + 0
            if (n == 0) { lonLo = lonHi = lon; latLo = latHi = lat }
            if (lon < lonLo) lonLo = lon; if (lon > lonHi) lonHi = lon
            if (lat < latLo) latLo = lat; if (lat > latHi) latHi = lat
            points = points sprintf("%.6f %.6f\n", lon, lat); n++
        }
        END { flush(); printf "%d %d %d\n%s", lines, slices, step, out }'
}

gmt coast -R$region -Di -W -M | to_map_file > coast_west_norway.dat
gmt coast -R$region -Dh -Ia -M | to_map_file > rivers_west_norway.dat
rm -f gmt.history

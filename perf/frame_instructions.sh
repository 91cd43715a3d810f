#!/bin/bash
# Instructions per frame over the shipped map data, counted by callgrind: the map frames benchmark's
# steady and selecting frames at each place and range, its draw calls alone. Counts do not move with
# the machine's load, unlike times, so two libraries are compared by this figure.
#
#   perf/frame_instructions.sh [BENCHMARK] [benchmark options]
#
# BENCHMARK defaults to build/default/perf/vemi415_map_frames_benchmark; the options go to it (fewer
# frames than its defaults are enough: --steady=20 --runs=2 unless given; --library=PATH to count
# another build of the instrument). Prints one line a place and range: steady and selecting
# instructions per frame, and their difference, the selection's own.
set -euo pipefail

benchmark=build/default/perf/vemi415_map_frames_benchmark
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then
    benchmark="$1"
    shift
fi
[ -x "$benchmark" ] || { echo "ERROR: no benchmark at $benchmark (build the default preset)" >&2; exit 1; }
options=("$@")
[[ " $* " == *" --steady="* ]] || options+=(--steady=20)
[[ " $* " == *" --runs="* ]] || options+=(--runs=2)

out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$out/counts" \
    "$benchmark" "${options[@]}" >"$out/report" 2>"$out/valgrind"

# Each dump holds "desc: Trigger: Client Request: PLACE RANGE KIND N frames" and "summary: COUNT".
printf '%-16s %9s | %14s | %15s | %13s\n' place range "steady/frame" "selecting/frame" "selection"
dump=1
while [ -f "$out/counts.$dump" ]; do
    awk '/^desc: Trigger: Client Request: /{ sub(/^desc: Trigger: Client Request: /, ""); name = $0 }
         /^summary: /{ print name "\t" $2 }' "$out/counts.$dump"
    dump=$((dump + 1))
done | awk -F'\t' '
    {   n = split($1, w, " "); frames = w[n - 1]; kind = w[n - 2]; range = w[n - 3]
        place = w[1]; for (i = 2; i <= n - 4; ++i) place = place " " w[i]
        key = place "\t" range
        if (!(key in seen)) { seen[key] = 1; order[++count] = key }
        per[key, kind] = $2 / frames }
    END { for (i = 1; i <= count; ++i) { split(order[i], k, "\t")
        s = per[order[i], "steady"]; c = per[order[i], "selecting"]
        printf "%-16s %9.5f | %14.0f | %15.0f | %13.0f\n", k[1], k[2], s, c, c - s } }'

#!/bin/sh
# Draws the apply benchmark's time and memory against the number of rules, from one or more
# bench.json files (before/after), into one PNG.
#   plot-bench.sh OUTPUT.png BENCH.json [BENCH.json ...]
# Each file's curves are named by its "label" member, else by the file's name. Only the mixed
# sizes (1000, 10000, 100000) are drawn: the IP set has no place on the rules axis.
set -eu
[ $# -ge 2 ] || { echo "usage: plot-bench.sh OUTPUT.png BENCH.json [BENCH.json ...]" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
"$here/install-packages.sh" gnuplot-nox jq

out=$1
shift
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT

# One data file per input: rules, apply worker, apply, unchanged, unchanged reordered, changed,
# baseline apply (ms), then process peak, changed peak (MB), a line per size in rule order.
n=0
time_plot=""
memory_plot=""
for json in "$@"; do
  n=$((n + 1))
  name=$(jq -r '.label // empty' "$json")
  [ -n "$name" ] || name=$(basename "$json" .json)
  jq -r '
    . as $b
    | [keys[] | select(test("^rules_[0-9]+$")) | sub("^rules_"; "") | tonumber] | sort[]
    | tostring as $n
    | [$n, $b["apply_\($n)_worker_ms"], $b["apply_\($n)_ms"], $b["unchanged_\($n)_ms"],
       $b["unchanged_reordered_\($n)_ms"], $b["changed_\($n)_ms"], $b["baseline_apply_\($n)_ms"],
       $b["peak_rss_\($n)_mb"], $b["changed_\($n)_peak_rss_mb"]]
    | map(if . == null then "NaN" else tostring end) | join(" ")' "$json" > "$data/$n.dat"
  file="$data/$n.dat"
  sep=$([ -z "$time_plot" ] && echo "" || echo ", ")
  time_plot="$time_plot$sep'$file' using 1:2 with linespoints dt $n lc 1 title '$name: apply, worker',"
  time_plot="$time_plot '$file' using 1:3 with linespoints dt $n lc 7 title '$name: apply, host + worker',"
  time_plot="$time_plot '$file' using 1:4 with linespoints dt $n lc 2 title '$name: unchanged',"
  time_plot="$time_plot '$file' using 1:5 with linespoints dt $n lc 3 title '$name: unchanged, reordered',"
  time_plot="$time_plot '$file' using 1:6 with linespoints dt $n lc 4 title '$name: changed',"
  time_plot="$time_plot '$file' using 1:7 with linespoints dt $n lc 8 title '$name: baseline apply'"
  sep=$([ -z "$memory_plot" ] && echo "" || echo ", ")
  memory_plot="$memory_plot$sep'$file' using 1:8 with linespoints dt $n lc 1 title '$name: process peak',"
  memory_plot="$memory_plot '$file' using 1:9 with linespoints dt $n lc 4 title '$name: changed, peak'"
done

gnuplot <<EOF
set terminal pngcairo size 1400,600 noenhanced
set output '$out'
set multiplot layout 1,2
set logscale xy
set grid
set key top left font ',9'
set xlabel 'rules'
set ylabel 'ms (median)'
set title 'time'
plot $time_plot
set ylabel 'MB resident'
set title 'memory'
plot $memory_plot
unset multiplot
EOF
echo "wrote $out"

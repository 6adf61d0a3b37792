#!/bin/sh
# Draws the apply benchmark against its floor: one panel per delivery kind (first apply,
# unchanged, unchanged and reordered, changed), each with the plug-in's whole delivery and the
# floor of that kind against the number of rules, every plug-in point labelled with its ratio
# to the floor (the median of the pairs' ratios). From one or more bench.json files (a Linux
# run and a Windows run under Wine, say), into one PNG.
#   plot-bench.sh OUTPUT.png BENCH.json [BENCH.json ...]
# Each file's curves are named by its "label" member, else its "platform", else the file's
# name. Only the mixed sizes (1000, 10000, 100000) are drawn: the IP and DNS sets have no
# place on the rules axis.
set -eu
[ $# -ge 2 ] || { echo "usage: plot-bench.sh OUTPUT.png BENCH.json [BENCH.json ...]" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
"$here/install-packages.sh" gnuplot-nox jq

out=$1
shift
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT

# One data file per input, a line per size in rule order: rules; apply, its floor, the rows
# bound once; unchanged, the read-back; reordered; changed, its floor (ms); then the ratios of
# apply, unchanged, reordered and changed to their floors.
n=0
apply_plot=""
unchanged_plot=""
reordered_plot=""
changed_plot=""
for json in "$@"; do
  n=$((n + 1))
  name=$(jq -r '.label // .platform // empty' "$json")
  [ -n "$name" ] || name=$(basename "$json" .json)
  jq -r '
    . as $b
    | [keys[] | select(test("^rules_[0-9]+$")) | sub("^rules_"; "") | tonumber] | sort[]
    | tostring as $n
    | [$n, $b["apply_\($n)_ms"], $b["floor_apply_\($n)_ms"], $b["floor_bound_\($n)_ms"],
       $b["unchanged_\($n)_ms"], $b["floor_readback_\($n)_ms"],
       $b["unchanged_reordered_\($n)_ms"], $b["changed_\($n)_ms"], $b["floor_changed_\($n)_ms"],
       $b["apply_\($n)_ratio_to_floor"], $b["unchanged_\($n)_ratio_to_readback"],
       $b["unchanged_reordered_\($n)_ratio_to_readback"], $b["changed_\($n)_ratio_to_floor"]]
    | map(if . == null then "NaN" else tostring end) | join(" ")' "$json" > "$data/$n.dat"
  f="$data/$n.dat"
  # The first file's ratios above its points, the others' below.
  lift=$([ $n -eq 1 ] && echo 1 || echo -1)
  sep=$([ -z "$apply_plot" ] && echo "" || echo ", ")
  apply_plot="$apply_plot$sep'$f' using 1:2 with linespoints dt $n lc 1 title '$name: plug-in',"
  apply_plot="$apply_plot '$f' using 1:3 with linespoints dt $n lc 8 title '$name: floor',"
  apply_plot="$apply_plot '$f' using 1:4 with linespoints dt $n lc rgb 'gray60' title '$name: rows bound once',"
  apply_plot="$apply_plot '$f' using 1:2:(sprintf('%.2fx', \$10)) with labels offset 0,$lift font ',9' notitle"
  unchanged_plot="$unchanged_plot$sep'$f' using 1:5 with linespoints dt $n lc 2 title '$name: plug-in',"
  unchanged_plot="$unchanged_plot '$f' using 1:6 with linespoints dt $n lc 8 title '$name: read-back',"
  unchanged_plot="$unchanged_plot '$f' using 1:5:(sprintf('%.1fx', \$11)) with labels offset 0,$lift font ',9' notitle"
  reordered_plot="$reordered_plot$sep'$f' using 1:7 with linespoints dt $n lc 3 title '$name: plug-in',"
  reordered_plot="$reordered_plot '$f' using 1:6 with linespoints dt $n lc 8 title '$name: read-back',"
  reordered_plot="$reordered_plot '$f' using 1:7:(sprintf('%.1fx', \$12)) with labels offset 0,$lift font ',9' notitle"
  changed_plot="$changed_plot$sep'$f' using 1:8 with linespoints dt $n lc 4 title '$name: plug-in',"
  changed_plot="$changed_plot '$f' using 1:9 with linespoints dt $n lc 8 title '$name: floor',"
  changed_plot="$changed_plot '$f' using 1:8:(sprintf('%.2fx', \$13)) with labels offset 0,$lift font ',9' notitle"
done

gnuplot <<EOF
set terminal pngcairo size 1400,1000 noenhanced
set output '$out'
set multiplot layout 2,2
set logscale xy
set grid
set key top left font ',9'
set xlabel 'rules'
set ylabel 'ms (median of the pairs)'
set xrange [500:200000]
set offsets 0, 0, graph 0.15, graph 0.15
set title 'first apply against its floor (SQL text + synced file write)'
plot $apply_plot
set title 'unchanged re-delivery against the local file read back'
plot $unchanged_plot
set title 'unchanged, reordered re-delivery against the read-back'
plot $reordered_plot
set title 'changed re-delivery against its own floor'
plot $changed_plot
unset multiplot
EOF
echo "wrote $out"

#!/bin/sh
# Prints the benchmark tables of docs/performance.md (Markdown) from a Linux run and a Windows run of the
# apply benchmark, so that the tables and the plot come from the same two files:
#   bench-tables.sh LINUX.json WINDOWS.json
# Milliseconds to three significant digits, ratios to two decimals with the range of the
# pairs beside them.
set -eu
[ $# -eq 2 ] || { echo "usage: bench-tables.sh LINUX.json WINDOWS.json" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
"$here/install-packages.sh" jq >/dev/null

jq -n -r --slurpfile linux "$1" --slurpfile windows "$2" '
  def sig3:
    if . >= 100 then (. + 0.5 | floor | tostring)
    elif . >= 10 then ((. * 10 + 0.5 | floor) / 10 | tostring
                       | if test("\\.") then . else . + ".0" end)
    else ((. * 100 + 0.5 | floor) / 100 | tostring
          | if test("\\.") then (if test("\\.[0-9]$") then . + "0" else . end) else . + ".00" end)
    end;
  def ms: if . == null then "–" elif . >= 1000 then ((. / 1000) | sig3) + " s" else (sig3 + " ms") end;
  def two: if . == null then "–" else ((. * 100 + 0.5 | floor) / 100
           | tostring | if test("\\.") then (if test("\\.[0-9]$") then . + "0" else . end) else . + ".00" end) end;
  def ranged($run; $key): "\($run[$key] | two) (\($run[$key + "_min"] | two)–\($run[$key + "_max"] | two))";
  def pair($run; $plugin; $floor): "\($run[$plugin] | ms) / \($run[$floor] | ms)";
  def kinds($n): [
    ["first apply", "apply_\($n)_ms", "floor_apply_\($n)_ms", "apply_\($n)_ratio_to_floor", "≤ 1.15"],
    ["unchanged", "unchanged_\($n)_ms", "floor_readback_\($n)_ms", "unchanged_\($n)_ratio_to_readback", "≤ 2"],
    ["unchanged, reordered", "unchanged_reordered_\($n)_ms", "floor_readback_\($n)_ms",
     "unchanged_reordered_\($n)_ratio_to_readback", "≤ 2"],
    ["changed", "changed_\($n)_ms", "floor_changed_\($n)_ms", "changed_\($n)_ratio_to_floor", "≤ 1.15"]];
  def mixed($n; $title; $l; $w):
    "| \($title) | Linux: plug-in / floor | ratio (pairs) | Wine: plug-in / floor | ratio (pairs) | target |",
    "|---|---|---|---|---|---|",
    (kinds($n)[] as $k |
      "| \($k[0]) | \(pair($l; $k[1]; $k[2])) | \(ranged($l; $k[3])) | \(pair($w; $k[1]; $k[2])) | \(ranged($w; $k[3])) | \($k[4]) |"),
    "";
  $linux[0] as $l | $windows[0] as $w |
  mixed("10000"; "10,000 mixed rules"; $l; $w),
  mixed("100000"; "100,000 mixed rules"; $l; $w),
  "| edrhost, 10,000 mixed rules | Linux: process / plug-in | host'"'"'s share of the process | Wine: process / plug-in | host'"'"'s share | target |",
  "|---|---|---|---|---|---|",
  "| first apply | \(pair($l; "edrhost_apply_10000_ms"; "apply_10000_ms")) | \(ranged($l; "edrhost_apply_10000_host_share")) | \(pair($w; "edrhost_apply_10000_ms"; "apply_10000_ms")) | \(ranged($w; "edrhost_apply_10000_host_share")) | ≤ 0.25 |",
  "| unchanged | \(pair($l; "edrhost_unchanged_10000_ms"; "unchanged_10000_ms")) | \(ranged($l; "edrhost_unchanged_10000_host_share")) | \(pair($w; "edrhost_unchanged_10000_ms"; "unchanged_10000_ms")) | \(ranged($w; "edrhost_unchanged_10000_host_share")) | ≤ 0.25 |",
  "| unchanged ÷ first apply | | \(ranged($l; "edrhost_unchanged_10000_ratio_to_apply")) | | \(ranged($w; "edrhost_unchanged_10000_ratio_to_apply")) | ≤ 0.33 |",
  "",
  "| Other sizes, ratio to the floor or read-back (Linux / Wine) | first apply | unchanged | reordered | changed |",
  "|---|---|---|---|---|",
  (["1000", "ip1000", "ip10000", "dns10000", "crafted10000"][] as $n |
    "| \($n) | \($l["apply_\($n)_ratio_to_floor"] | two) / \($w["apply_\($n)_ratio_to_floor"] | two) | \($l["unchanged_\($n)_ratio_to_readback"] | two) / \($w["unchanged_\($n)_ratio_to_readback"] | two) | \($l["unchanged_reordered_\($n)_ratio_to_readback"] | two) / \($w["unchanged_reordered_\($n)_ratio_to_readback"] | two) | \($l["changed_\($n)_ratio_to_floor"] | two) / \($w["changed_\($n)_ratio_to_floor"] | two) |"),
  "",
  "| Peak memory of the plug-in'"'"'s process | Linux: resident | Wine: resident | Wine: every delivery in 32 bits |",
  "|---|---|---|---|",
  (["10000", "100000", "ip1000", "ip10000"][] as $n |
    "| \($n) | \($l["peak_rss_\($n)_mb"] + 0.5 | floor) MB | \($w["peak_rss_\($n)_mb"] + 0.5 | floor) MB | \(if $w["applied_in_32bit_\($n)"] == 1 then "yes" else "no" end) |")
'

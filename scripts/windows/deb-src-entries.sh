#!/bin/sh
# Prints deb-src entries (deb822 stanzas) that mirror this machine's deb entries: the same
# addresses, suites, components and Signed-By, so that a mirror or a proxy in the apt sources
# serves the source packages too. Reads both forms: the one-line sources.list and
# sources.list.d/*.list ("deb [options] URI suite component..."), and the deb822
# sources.list.d/*.sources stanzas. Exits with 1 and a message when there is no deb entry.
#   deb-src-entries.sh
# EDR_APT_DIR names another folder than /etc/apt (the tests' made-up sources).
set -eu
dir=${EDR_APT_DIR:-/etc/apt}
lists=""
sources=""
[ -f "$dir/sources.list" ] && lists="$dir/sources.list"
for f in "$dir"/sources.list.d/*.list; do [ -f "$f" ] && lists="$lists $f"; done
# Our own file holds deb-src entries only; it is left out so that it never feeds itself.
for f in "$dir"/sources.list.d/*.sources; do
  [ -f "$f" ] && [ "${f##*/}" != edr-deb-src.sources ] && sources="$sources $f"
done

# One stanza per deb entry; the same stanza twice is printed once.
# shellcheck disable=SC2086
entries=$(
  {
    # The one-line form, turned into the fields of the deb822 one.
    [ -z "$lists" ] || awk '
      { sub(/#.*/, "") }
      $1 != "deb" { next }
      {
        signed = ""; i = 2
        if ($2 ~ /^\[/) {
          opts = ""
          for (; i <= NF; i++) { opts = opts " " $i; if ($i ~ /\]$/) { i++; break } }
          gsub(/[][]/, " ", opts)
          n = split(opts, o, " ")
          for (k = 1; k <= n; k++) if (o[k] ~ /^signed-by=/) signed = substr(o[k], 11)
        }
        if (i + 1 > NF) next
        line = "URIs: " $i "\nSuites: " $(i + 1)
        comps = ""
        for (k = i + 2; k <= NF; k++) comps = comps " " $k
        if (comps != "") line = line "\nComponents:" comps
        if (signed != "") line = line "\nSigned-By: " signed
        print line "\n"
      }' $lists
    # The deb822 form: stanzas apart by blank lines, a field continued on indented lines.
    for f in $sources; do
      awk '
        function flush() {
          if (types ~ /(^| )deb( |$)/ && tolower(enabled) != "no" && uris != "" && suites != "") {
            line = "URIs: " uris "\nSuites: " suites
            if (comps != "") line = line "\nComponents: " comps
            if (signed != "") line = line "\nSigned-By:" signed
            print line "\n"
          }
          types = uris = suites = comps = signed = enabled = field = ""
        }
        /^#/ { next }
        /^[ \t]*$/ { flush(); next }
        /^[ \t]/ { if (field == "signed-by") signed = signed "\n" $0; next }
        {
          field = tolower($0); sub(/:.*/, "", field)
          value = $0; sub(/^[^:]*:[ \t]*/, "", value); sub(/[ \t]+$/, "", value)
          if (field == "types") types = value
          else if (field == "uris") uris = value
          else if (field == "suites") suites = value
          else if (field == "components") comps = value
          else if (field == "enabled") enabled = value
          else if (field == "signed-by") signed = (value == "" ? "" : " " value)
        }
        END { flush() }' "$f"
    done
  } | awk 'BEGIN { RS = "" } !seen[$0]++ { print "Types: deb-src\n" $0 "\n" }'
)
if [ -z "$entries" ]; then
  echo "No deb entry in $dir/sources.list, $dir/sources.list.d/*.list or" \
       "$dir/sources.list.d/*.sources: apt has no address to take Debian's source packages" \
       "from. Add the machine's Debian archive (or its mirror) to the apt sources first." >&2
  exit 1
fi
printf '%s\n' "$entries"

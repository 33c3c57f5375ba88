#!/usr/bin/env bash
# What crashmaint (Debian package crashmail) and msgarea pack make of one
# small area, file by file (bench/pack_fixture.c "small"): 1.msg holding
# the tosser's high-water mark, messages 2, 3, 5, 9, 12 with reply links
# (3 next 5; 5 reply 3, next 9; 9 reply 5), 9 read-only, 5.MSG beside
# 5.msg, a hidden .7.msg, README.msg and a LastRead file. Each case on a
# fresh copy; nothing is timed (bench/pack_side_by_side.sh times them).
#
#   bench/pack_small_side_by_side.sh
#
# Each line: the files as NAME=TAG (TAG: the number the message was made
# under), with (reply R, next N) where a link word is set and "ro" for a
# read-only file; then the mark and the LastRead words.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${PACK_BENCH_BUILD:-$root/build/release}
command -v crashmaint > /dev/null || { echo "crashmaint is missing (apt-get install crashmail)" >&2; exit 1; }
if [[ ! -f $build/CMakeCache.txt ]]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DWORDPOST_BUILD_TESTS=OFF > /dev/null
fi
build_log=$(mktemp)
cmake --build "$build" --target msgarea_tool -j4 > "$build_log" 2>&1 ||
  { cat "$build_log"; rm -f "$build_log"; exit 1; }
rm -f "$build_log"

work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
cc -O2 -o "$work/pack_fixture" "$root/bench/pack_fixture.c"

show() {
  "$work/pack_fixture" dump "$1" | sort -t. -k1,1n | awk -F'\t' '
    $1 == "LastRead" { lastread = $3; next }
    $2 == "mark" { mark = $3; next }
    {
      s = $1 "=" $2
      if ($3 != 0 || $4 != 0) s = s "(" ($3 ? "reply " $3 : "") ($3 && $4 ? ", " : "") ($4 ? "next " $4 : "") ")"
      if ($5 == "444") s = s " ro"
      files = files "  " s
    }
    END { print "   " substr(files, 3); print "   mark " mark ", LastRead " lastread }'
}

# One case: the area with MARK, then the command ("crashmaint WORDS..." with
# KEEPNUM or "msgarea").
run_case() {
  local title=$1 mark=$2 keepnum=$3
  shift 3
  rm -rf "$work/area"
  "$work/pack_fixture" small "$work/area" "$mark"
  {
    echo "SYSOP \"Sysop\""
    echo "LOGFILE \"$work/log\""
    for dir in INBOUND OUTBOUND TEMPDIR PACKETDIR; do echo "$dir \"$work\""; done
    echo "AKA 2:250/1"
    echo "AREA \"ECHO\" 2:250/1 MSG \"$work/area\""
    [[ $keepnum == - ]] || echo "KEEPNUM $keepnum"
  } > "$work/prefs"
  if [[ $1 == msgarea ]]; then
    "$build/bin/msgarea" pack "$work/area" > /dev/null
  else
    crashmaint "$@" SETTINGS "$work/prefs" > /dev/null
  fi
  echo "$title"
  show "$work/area"
}

echo "the area (mark 9)"
"$work/pack_fixture" small "$work/before" 9
show "$work/before"
run_case "crashmaint PACK, mark 9" 9 - PACK
run_case "crashmaint PACK, mark 10" 10 - PACK
run_case "crashmaint MAINT PACK, KEEPNUM 3, mark 9" 9 3 MAINT PACK
run_case "crashmaint MAINT PACK, KEEPNUM 1, mark 9" 9 1 MAINT PACK
run_case "crashmaint MAINT PACK, KEEPNUM 1, mark 10" 10 1 MAINT PACK
run_case "msgarea pack, mark 9" 9 - msgarea
run_case "msgarea pack, mark 10" 10 - msgarea

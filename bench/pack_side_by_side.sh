#!/usr/bin/env bash
# msgarea pack beside crashmaint PACK (Debian package crashmail) on one
# area of 60,000 messages made by bench/pack_fixture.c: every twelfth
# number missing, reply chains (some to messages that are gone), 1.msg
# holding the tosser's high-water mark, a LastRead file of eight users,
# "3.MSG" beside "3.msg", a hidden ".7.msg", "README.msg" and three
# read-only messages. Timed in one run, alternating (the first round
# crashmaint first, the next msgarea first, ...), each run on a fresh copy
# made and synced outside the timing. Prints min and median wall time and
# peak memory of each, then what each made of the area: which files it
# kept, where, and what became of the links, LastRead and the mark.
#
#   bench/pack_side_by_side.sh [DIR]    DIR: where the copies go (default /tmp)
#   bench/pack_side_by_side.sh ext4-loop
#       on an ext4 with a journal made for the run (as root): a 3 GiB file
#       under /tmp, mkfs.ext4, mounted -o loop, unmounted and removed after
#
# Environment: PACK_BENCH_BUILD (Release build dir, default build/release,
# configured like the release preset when missing), PACK_BENCH_ROUNDS
# (default 5), PACK_BENCH_MESSAGES (default 60000).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${PACK_BENCH_BUILD:-$root/build/release}
rounds=${PACK_BENCH_ROUNDS:-5}
messages=${PACK_BENCH_MESSAGES:-60000}
base=${1:-/tmp}

loop_mount=""
cleanup_loop() {
  if [[ -n $loop_mount ]]; then
    umount "$loop_mount" 2> /dev/null || true
    rmdir "$loop_mount" 2> /dev/null || true
    rm -f "$loop_mount.img"
  fi
}
if [[ $base == ext4-loop ]]; then
  loop_mount=$(mktemp -d /tmp/pack_bench_ext4.XXXXXX)
  trap cleanup_loop EXIT
  truncate -s 3G "$loop_mount.img"
  mkfs.ext4 -q -F -N 400000 -O has_journal "$loop_mount.img"
  mount -o loop "$loop_mount.img" "$loop_mount"
  base=$loop_mount
fi

command -v crashmaint > /dev/null || { echo "crashmaint is missing (apt-get install crashmail)" >&2; exit 1; }

if [[ ! -f $build/CMakeCache.txt ]]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DWORDPOST_BUILD_TESTS=OFF > /dev/null
fi
grep -q '^CMAKE_BUILD_TYPE:STRING=Release$' "$build/CMakeCache.txt" ||
  echo "note: $build is not a Release build" >&2
build_log=$(mktemp)
cmake --build "$build" --target msgarea_tool -j4 > "$build_log" 2>&1 ||
  { cat "$build_log"; rm -f "$build_log"; exit 1; }
rm -f "$build_log"
msgarea=$build/bin/msgarea

work=$(mktemp -d "$base/pack_side_by_side.XXXXXX")
trap 'chmod -R u+w "$work"; rm -rf "$work"; cleanup_loop' EXIT
cc -O2 -o "$work/pack_fixture" "$root/bench/pack_fixture.c"
cc -O2 -o "$work/measured_run" "$root/bench/measured_run.c"
"$work/pack_fixture" make "$work/fixture" "$messages"
"$work/pack_fixture" dump "$work/fixture" > "$work/before.dump"

# crashmaint reads its areas from a crashmail config.
mkdir -p "$work/node"
cat > "$work/crashmaint.prefs" <<PREFS
SYSOP "Sysop"
LOGFILE "$work/node/log"
DEFAULTZONE 2
INBOUND "$work/node"
OUTBOUND "$work/node"
TEMPDIR "$work/node"
PACKETDIR "$work/node"
AKA 2:250/1
MSG_HIGHWATER
AREA "ECHO" 2:250/1 MSG "$work/crashmaint"
PREFS

fs_line() {
  local dir=$1 source fstype
  read -r fstype source <<< "$(findmnt -f -no FSTYPE,SOURCE -T "$dir")"
  local journal=""
  if [[ $fstype == ext[234] ]] && command -v dumpe2fs > /dev/null; then
    if dumpe2fs -h "$source" 2> /dev/null | grep -q '^Filesystem features:.*has_journal'; then
      journal=", with a journal"
    else
      journal=", without a journal"
    fi
  fi
  echo "$fstype on $source$journal ($(findmnt -f -no OPTIONS -T "$dir"))"
}

echo "pack_side_by_side: $messages messages, $rounds rounds each, alternating, in $work"
echo "file system: $(fs_line "$work")"
echo "msgarea: $msgarea (source $(git -C "$root" rev-parse --short HEAD 2> /dev/null || echo "$root, not a git checkout"))"

run_one() {
  local who=$1
  chmod -R u+w "$work/$who" 2> /dev/null || true
  rm -rf "$work/$who"
  cp -a "$work/fixture" "$work/$who"
  sync
  local cmd
  if [[ $who == crashmaint ]]; then
    cmd=(crashmaint PACK SETTINGS "$work/crashmaint.prefs")
  else
    cmd=("$msgarea" pack "$work/$who")
  fi
  local seconds rss rc
  read -r seconds rss rc < <("$work/measured_run" "$work/$who.out" "${cmd[@]}")
  if [[ $rc != 0 ]]; then
    echo "$who failed ($rc):" >&2
    cat "$work/$who.out" >&2
    exit 1
  fi
  echo "$seconds $rss" >> "$work/$who.runs"
}

for ((round = 1; round <= rounds; round++)); do
  if ((round % 2)); then order=(crashmaint msgarea); else order=(msgarea crashmaint); fi
  for who in "${order[@]}"; do run_one "$who"; done
done

echo
printf '%-18s %12s %12s %14s\n' "" "min s" "median s" "max RSS KiB"
for who in crashmaint msgarea; do
  label=$([[ $who == crashmaint ]] && echo "crashmaint PACK" || echo "msgarea pack")
  sorted=$(cut -d' ' -f1 "$work/$who.runs" | sort -g)
  min=$(head -1 <<< "$sorted")
  median=$(awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }' <<< "$sorted")
  rss=$(cut -d' ' -f2 "$work/$who.runs" | sort -n | tail -1)
  printf '%-18s %12.3f %12.3f %14s\n' "$label" "$min" "$median" "$rss"
  echo "$median" > "$work/$who.median"
done
awk -v a="$(cat "$work/msgarea.median")" -v b="$(cat "$work/crashmaint.median")" \
  'BEGIN { printf "msgarea pack / crashmaint PACK (medians): %.2f\n", a / b }'
awk -v a="$(cut -d' ' -f2 "$work/msgarea.runs" | sort -n | tail -1)" \
  -v b="$(cut -d' ' -f2 "$work/crashmaint.runs" | sort -n | tail -1)" \
  'BEGIN { printf "msgarea pack / crashmaint PACK (peak memory): %.2f\n", a / b }'
echo "msgarea said: $(cat "$work/msgarea.out")"

"$work/pack_fixture" dump "$work/crashmaint" > "$work/crashmaint.dump"
"$work/pack_fixture" dump "$work/msgarea" > "$work/msgarea.dump"

# What each made of the area, from the dumps (NAME TAG REPLY NEXT MODE HASH;
# TAG is the number a message was made under, "3U" the upper-case one).
echo
awk -F'\t' '
  function numbered(name) { return name ~ /^[0-9]+\.msg$/ }
  FILENAME == ARGV[1] {
    if ($1 == "LastRead") { nlr = split($3, lr0, ","); next }
    if ($2 == "mark") { mark0 = $3; markhash0 = $6; next }
    tags[$2] = 1; ntags++; name0[$2] = $1; reply0[$2] = $3; next0[$2] = $4; hash0[$2] = $6
    if (numbered($1)) { at0[$1 + 0] = $2; if ($1 + 0 > top0) top0 = $1 + 0 }
    if ($5 == "444") readonly0[$2] = $1 + 0
    next
  }
  {
    r = (FILENAME == ARGV[2]) ? 1 : 2
    if ($1 == "LastRead") { split($3, v, ","); for (i in v) lr[r, i] = v[i]; next }
    if ($2 == "mark") { mark[r] = $3; markhash[r] = $6; next }
    kept[r, $2] = 1; name[r, $2] = $1; reply[r, $2] = $3; next_[r, $2] = $4; hash[r, $2] = $6
    if (numbered($1)) { num[r, $2] = $1 + 0; at[r, $1 + 0] = $2; if ($1 + 0 > top[r]) top[r] = $1 + 0 }
  }
  # The new number of the message a link of the old area named; 0 when it is gone.
  function follow(r, old) { return (old in at0 && (r, at0[old]) in num) ? num[r, at0[old]] : 0 }
  # The new number of the highest message at or below old.
  function pointer(r, old,    n) { for (n = old; n >= 2; n--) if (n in at0 && (r, at0[n]) in num) return num[r, at0[n]]; return 0 }
  function above(r, m,    n, c) { c = 0; for (n = m + 1; n <= top[r]; n++) if ((r, n) in at) c++; return c }
  END {
    label[1] = "crashmaint PACK"; label[2] = "msgarea pack"
    printf "%-44s %18s %18s\n", "", label[1], label[2]
    for (r = 1; r <= 2; r++) {
      k[r] = lost[r] = moved[r] = samebytes[r] = ro[r] = nro = 0; odd[r] = ""
      for (t in tags) {
        if (!((r, t) in kept)) { lost[r]++; continue }
        k[r]++
        if (hash[r, t] == hash0[t]) samebytes[r]++
        if (name[r, t] != name0[t]) moved[r]++
        if (!numbered(name[r, t])) odd[r] = odd[r] " " name[r, t]
        if (t in readonly0) { nro++; if (num[r, t] == readonly0[t]) ro[r]++ }
      }
      right[r] = other[r] = none[r] = 0
      for (t in tags) {
        if (!((r, t) in kept)) continue
        for (w = 1; w <= 2; w++) {
          old = (w == 1) ? reply0[t] : next0[t]
          if (old == 0) continue
          now = (w == 1) ? reply[r, t] : next_[r, t]
          want = follow(r, old)
          if (now == want) right[r]++
          else if ((r, now) in at) other[r]++
          else none[r]++
        }
      }
    }
    printf "%-44s %18s %18s\n", "files kept (of " ntags " message files)", k[1], k[2]
    printf "%-44s %18s %18s\n", "lost", lost[1], lost[2]
    for (r = 1; r <= 2; r++) {
      list = ""
      for (n = 2; n <= top0; n++) if (n in at0 && !((r, at0[n]) in kept)) list = list " " at0[n]
      if (list != "") print "  " label[r] " lost the messages made as" list
    }
    printf "%-44s %18s %18s\n", "renamed", moved[1], moved[2]
    printf "%-44s %18s %18s\n", "bytes besides the link words unchanged", samebytes[1], samebytes[2]
    printf "%-44s %18s %18s\n", "highest number (before: " top0 ")", top[1], top[2]
    printf "%-44s %18s %18s\n", "read-only kept at their numbers (of " nro ")", ro[1], ro[2]
    for (r = 1; r <= 2; r++) print "  " label[r] " left these names as found:" odd[r]
    printf "%-44s %18s %18s\n", "reply/next links of the kept messages: right", right[1], right[2]
    printf "%-44s %18s %18s\n", "  naming another message", other[1], other[2]
    printf "%-44s %18s %18s\n", "  naming no message", none[1], none[2]
    printf "\n%-44s %18s %18s\n", "mark in 1.msg (before: " mark0 ")", cell(1, mark0, mark[1]), cell(2, mark0, mark[2])
    printf "%-44s %18s %18s\n", "rest of 1.msg unchanged", markhash[1] == markhash0 ? "yes" : "no", markhash[2] == markhash0 ? "yes" : "no"
    printf "%-44s %18s %18s\n", "messages above the mark (before: " above0() ")", above(1, mark[1]), above(2, mark[2])
    printf "%-44s %18s %18s\n", "LastRead, user: number before", "", ""
    for (i = 1; i <= nlr; i++)
      printf "%-44s %18s %18s\n", "  " i - 1 ": " lr0[i], cell(1, lr0[i], lr[1, i]), cell(2, lr0[i], lr[2, i])
    print "(\"x (not y)\": y is the new number of the highest message at or below the number before)"
  }
  # A pointer as found, beside the one it should be where they differ.
  function cell(r, old, value,    want) { want = pointer(r, old); return value == want ? value : value " (not " want ")" }
  function above0(    n, c) { c = 0; for (n = mark0 + 1; n <= top0; n++) if (n in at0) c++; return c }
' "$work/before.dump" "$work/crashmaint.dump" "$work/msgarea.dump"

#!/usr/bin/env bash
# What a sysop would script without wordpost: one crashwrite per door
# notification into a packet directory, then one crashmail toss of them all
# into the netmail area (a *.MSG directory).
#
#   pipeline.sh DOORDIR MAILDIR WORKDIR
#
# WORKDIR receives the packets, the tosser's settings and its log.
set -euo pipefail
door=$1 mail=$2 work=$3
mkdir -p "$work/pkt" "$work/in" "$work/out" "$work/tmp" "$work/bad"
cat > "$work/crashmail.prefs" <<PREFS
SYSOP "Sysop"
LOGFILE "$work/crashmail.log"
LOGLEVEL 1
DUPEFILE "$work/dupes" 200
DUPEMODE IGNORE
DEFAULTZONE 2
INBOUND "$work/in"
OUTBOUND "$work/out"
TEMPDIR "$work/tmp"
CREATEPKTDIR "$work/tmp"
PACKETDIR "$work/out"
STATSFILE "$work/stats"
AKA 2:200/1.0
DOMAIN "FidoNet"
NETMAIL "NETMAIL" 2:200/1.0 MSG "$mail"
AREA "BAD" 2:200/1.0 MSG "$work/bad"
PREFS
shopt -s nullglob nocaseglob
for note in "$door"/MSG.*; do
  { IFS= read -r line1 || true; read -r _ || true; read -r _ || true; read -r _ || true
    IFS= read -r line5 || true; } < "$note"
  line1=${line1%$'\r'} line5=${line5%$'\r'}
  printf '\0032%s\r\0032your move as soon as possible as your turn will be passed in 3 days!\r \r' \
    "$line5" > "$work/body.txt"
  crashwrite DIR "$work/pkt" FROMNAME "Lexigrid Door" FROMADDR 2:200/1 TONAME "${line1:6}" \
    TOADDR 2:200/1 SUBJECT "It's your turn..." TEXT "$work/body.txt" NOMSGID > /dev/null
  rm -f "$note"
done
crashmail SETTINGS "$work/crashmail.prefs" TOSSDIR "$work/pkt" NOSECURITY > /dev/null

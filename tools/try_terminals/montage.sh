#!/usr/bin/env bash
# Puts screenshots of one trial side by side, cut to the terminal's window, for looking at.
# Usage: montage.sh NAME TAG SHOT...   (shots without .png; trials in $D, /tmp/try by default)
set -eu
n=$1; tag=$2; shift 2; d=${D:-/tmp/try}/$n
g=$(awk '/Geometry/{print $2; exit}' "$d/geometry"); p=$(awk '/Position/{print $2; exit}' "$d/geometry" | tr , +)
a=()
for f in "$@"; do convert "$d/$f.png" -crop "${g}+${p}" +repage -bordercolor red -border 2 "$d/c_$f.png"; a+=("$d/c_$f.png"); done
convert "${a[@]}" +append "$d/m_$tag.png"; echo "$d/m_$tag.png"

#!/usr/bin/env bash
# Compressed size of each corpus file at every level, one frame per file
# through zstd-file, with the change against the level below; a level more
# than 1% larger than the level below is marked with '!'.
# Usage: bench/level-sizes.sh ZSTD_FILE [CORPUS_DIR]   (run bench/corpus.sh first)
set -euo pipefail

tool="$(readlink -f "$1")"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
corpus="${2:-$root/build/corpus}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

levels=(--fast=5 --fast=4 --fast=3 --fast=2 --fast=1 $(seq -f '-%g' 1 22))
names=(text binary mixed)
for name in "${names[@]}"; do
  (
    for level in "${levels[@]}"; do
      "$tool" "$level" "$corpus/$name" -o "$work/$name.frame"
      echo "$level $(stat -c %s "$work/$name.frame")"
    done >"$work/$name.sizes"
  ) &
done
wait

printf '%-9s' level
for name in "${names[@]}"; do printf ' %26s' "$name ($(stat -c %s "$corpus/$name"))"; done
echo
paste -d' ' "$work/text.sizes" "$work/binary.sizes" "$work/mixed.sizes" |
  awk '{
    printf "%-9s", $1
    for (f = 0; f < 3; ++f) {
      size = $(2 + 2 * f)
      if (NR == 1) { printf " %26d", size }
      else {
        change = 100 * (size - last[f]) / last[f]
        printf " %17d %+6.2f%%%s", size, change, (change > 1 ? "!" : " ")
      }
      last[f] = size
    }
    print ""
  }'

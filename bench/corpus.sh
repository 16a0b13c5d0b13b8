#!/usr/bin/env bash
# Builds the benchmark corpus from files that Debian packages put on this
# machine and prints each file's size and SHA-256:
#   text    the C++ standard library headers of g++ 12, as one tar
#   binary  the libavcodec shared library
#   mixed   a tar of /usr/share/doc text and /usr/lib/x86_64-linux-gnu
#           objects, taken in turns by size so both halves are present, cut
#           at 32 MiB
# The tars are made reproducible (sorted names, fixed owner and times), so
# the same packages give the same bytes.
# Usage: bench/corpus.sh [OUTDIR]   (default: build/corpus of the checkout)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
mkdir -p "${1:-$root/build/corpus}"
out="$(cd "${1:-$root/build/corpus}" && pwd)"

tarFlags=(--format=gnu --owner=0 --group=0 --numeric-owner --mtime=@0 --no-recursion)

# Paths are relative to / so that tar keeps them as given.
cd /
find usr/include/c++/12 -print | LC_ALL=C sort >"$out/.text.list"
tar -cf "$out/text" "${tarFlags[@]}" -T "$out/.text.list"

cp "$(readlink -f /usr/lib/x86_64-linux-gnu/libavcodec.so)" "$out/binary"

# Plain-text documents (the compressed changelogs left out) and shared or
# relocatable objects, merged so that neither kind gets ahead of the other
# by more than one file's size.
find usr/share/doc -type f ! -name '*.gz' -printf '%s %p\n' | LC_ALL=C sort -k2 >"$out/.doc.list"
find usr/lib/x86_64-linux-gnu -maxdepth 1 -type f \( -name '*.so*' -o -name '*.o' \) \
  -printf '%s %p\n' | LC_ALL=C sort -k2 >"$out/.obj.list"
awk -v limit=$((40 * 1024 * 1024)) '
  NR == FNR { docSize[++nd] = $1; docPath[nd] = substr($0, index($0, " ") + 1); next }
  { objSize[++no] = $1; objPath[no] = substr($0, index($0, " ") + 1) }
  END {
    d = o = 1; dt = ot = 0
    while ((d <= nd || o <= no) && dt + ot < limit) {
      if (o > no || (d <= nd && dt <= ot)) { print docPath[d]; dt += docSize[d++] }
      else { print objPath[o]; ot += objSize[o++] }
    }
  }' "$out/.doc.list" "$out/.obj.list" >"$out/.mixed.list"
tar -cf "$out/.mixed.tar" "${tarFlags[@]}" -T "$out/.mixed.list"
head -c $((32 * 1024 * 1024)) "$out/.mixed.tar" >"$out/mixed"
rm -f "$out"/.text.list "$out"/.doc.list "$out"/.obj.list "$out"/.mixed.list "$out"/.mixed.tar

for name in text binary mixed; do
  printf '%-7s %10d  %s\n' "$name" "$(stat -c %s "$out/$name")" \
    "$(sha256sum "$out/$name" | cut -d' ' -f1)"
done

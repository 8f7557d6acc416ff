#!/usr/bin/env bash
# sorvane-pack and an independent implementation read each other's archives.
# usage: interop.sh SORVANE_PACK INDEPENDENT_ARCHIVE_PY
set -euo pipefail
tool=$1
other=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/in/script/text" "$work/in/sound"
printf 'function init(stage) {}\n' >"$work/in/script/Main.nut"
printf 'line one\r\nline two' >"$work/in/script/text/intro.dat"
head -c 70001 /dev/urandom >"$work/in/sound/hit.wav"
: >"$work/in/empty.bin"

python3 "$other" pack "$work/in" "$work/theirs.bin"
"$tool" verify "$work/theirs.bin"
"$tool" list "$work/theirs.bin" | grep -qxF "script\\Main.nut	24"
"$tool" extract "$work/theirs.bin" "$work/from-theirs"
diff -r "$work/in" "$work/from-theirs"

"$tool" pack "$work/in" "$work/ours.bin"
python3 "$other" unpack "$work/ours.bin" "$work/from-ours"
diff -r "$work/in" "$work/from-ours"

python3 "$other" pack "$work/in" "$work/keyed.bin" "another key"
"$tool" --key "another key" verify "$work/keyed.bin"
if "$tool" verify "$work/keyed.bin" 2>/dev/null; then
  echo "an archive under another key verified with the game key" >&2
  exit 1
fi
echo "interop: ok"

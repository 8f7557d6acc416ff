#!/usr/bin/env bash
# Runs one conformance case through the interpreter in a scratch copy of the
# conformance folder and compares stdout+stderr with the transcript.
# usage: run_conformance_case.sh SQ CONFORMANCE_DIR SCRATCH_DIR NAME
set -euo pipefail
sq=$1 cases=$2 scratch=$3 name=$4
rm -rf "$scratch"
mkdir -p "$scratch"
cp "$cases"/* "$scratch"/
cd "$scratch"
"$sq" "$name.nut" > "$name.actual" 2>&1 || true
if ! cmp -s "$name.actual" "$name.expected"; then
  echo "conformance case $name differs from its transcript:"
  diff "$name.expected" "$name.actual" | head -60
  exit 1
fi

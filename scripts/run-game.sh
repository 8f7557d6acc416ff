#!/usr/bin/env bash
# Installs what is needed, builds everything, and runs the engine's main job:
# packs the sample game folder into its archive, then lists and verifies it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build

game=build/sample-game
mkdir -p "$game/data"
build/tools/pack/sorvane-pack pack sample "$game/data/MainData.bin"
build/tools/pack/sorvane-pack list "$game/data/MainData.bin"
build/tools/pack/sorvane-pack verify "$game/data/MainData.bin"

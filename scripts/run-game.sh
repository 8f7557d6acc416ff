#!/usr/bin/env bash
# Installs what is needed, builds everything, packs the sample game folder
# into its archive and starts the engine on it: a window on a desktop, SDL's
# offscreen driver (a fixed number of frames and a screenshot) otherwise.
# The game's log.txt and screenshot land in build/sample-game/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build

game=build/sample-game
mkdir -p "$game/data"
cp sample/config.ini "$game/"
build/tools/pack/sorvane-pack pack sample/archive "$game/data/MainData.bin"
build/tools/pack/sorvane-pack verify "$game/data/MainData.bin"

engine=$PWD/build/src/app/sorvane
cd "$game"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  "$engine" --base . "$@"
else
  SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy "$engine" --base . --frames 120 --screenshot shot.png "$@"
  echo "ran 120 frames offscreen: $PWD/log.txt, $PWD/shot.png"
fi

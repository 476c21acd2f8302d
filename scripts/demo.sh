#!/usr/bin/env bash
# Installs what is missing, builds Velmora, checks the bundled demo and plays it.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_missing "${build_packages[@]}"
build "$repo_root/build" -DVELMORA_TESTS=OFF
cd "$repo_root/examples/demo"
# The author's loop: check, then play.
"$repo_root/build/src/velmora-check"
exec "$repo_root/build/src/velmora"

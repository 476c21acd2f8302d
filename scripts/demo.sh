#!/usr/bin/env bash
# Installs what is missing, builds Velmora and plays the bundled demo.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_missing "${build_packages[@]}"
build "$repo_root/build" -DVELMORA_TESTS=OFF
cd "$repo_root/examples/demo"
exec "$repo_root/build/src/velmora"

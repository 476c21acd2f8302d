#!/usr/bin/env bash
# Installs what packaging needs, builds Velmora and makes its Debian package:
#   scripts/package.sh [BUILD_DIR]     (build/ by default)
# The package is left in BUILD_DIR as velmora_VERSION-REVISION_ARCH.deb, and
# its path is the last line written. It holds the VS Code extension when
# editors/vscode/velmora.vsix has been made (npm run package there; the test
# command makes it first).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

# cpack's Debian generator reads the programs' type with `file` and their
# library dependencies with dpkg-shlibdeps (dpkg-dev).
install_missing "${build_packages[@]}" file dpkg-dev gzip

dir=${1:-"$repo_root/build"}
# An existing build folder keeps the options it was configured with.
build "$dir"
rm -f "$dir"/velmora_*.deb
(cd "$dir" && cpack -G DEB >/dev/null)
package=$(ls "$dir"/velmora_*.deb)
echo "$package"

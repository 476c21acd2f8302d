#!/usr/bin/env bash
# Installs what is missing, builds Velmora with its tests and benchmarks, and
# runs the whole test suite: in-process tests, end-to-end tests of the real
# program under Xvfb (started here when there is no display), the benchmarks
# once on small inputs, the suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer, each fuzz target for a bounded time, and the
# Windows build with its tests under Wine (scripts/windows.sh).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

# python3 drives the language server's scripted client, neovim its editor test,
# and Node.js with npm builds the VS Code extension (Debian's, unless a Node.js
# with its own npm is there already).
# qt6-gtk-platformtheme: a test plays as under GNOME, where the toolkit takes GTK's look.
# at-spi2-core, dbus, python3-pyatspi: a test reads and presses as a screen reader does.
# chromium: the VS Code panels' pages are loaded in it, headless.
# lintian and man-db: the Debian package is checked, and its manual pages looked up.
node_packages=()
command -v npm >/dev/null || node_packages=(nodejs npm)
install_missing "${build_packages[@]}" xvfb xdotool libx11-dev libxdamage-dev libbenchmark-dev \
    clang-14 libclang-rt-14-dev graphviz python3 neovim "${node_packages[@]}" \
    qt6-gtk-platformtheme at-spi2-core dbus python3-pyatspi chromium lintian man-db

if [ -z "${DISPLAY:-}" ]; then
    trap 'kill ${xvfb_pid:-} 2>/dev/null || true' EXIT
    start_xvfb
fi
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
chmod 700 "$XDG_RUNTIME_DIR"

echo "== build and test"
build "$repo_root/build" -DVELMORA_BENCHMARKS=ON
ctest --test-dir "$repo_root/build" --output-on-failure -j2

# The VS Code extension: its packages from the npm registry as the lock file
# pins them (no install scripts: nothing is fetched from elsewhere), its tests
# (every pinned package runs on Debian 12's Node.js, whichever Node.js runs
# here; the grammar's colours), and the packaged extension, editors/vscode/velmora.vsix.
echo "== VS Code extension"
(cd "$repo_root/editors/vscode" && npm ci --ignore-scripts --no-audit --no-fund && npm test && npm run package)
# The preview, story map and play panels' pages in headless Chromium, fed the
# language server's answers on the demo and on generated stories of up to
# 2,000 scenes (the play page, screens made of the demo's shots); their
# screenshots go to build/pages.
echo "== VS Code panels in Chromium"
(cd "$repo_root/editors/vscode" && node test/pages.js "$repo_root/build/src/velmora-check" "$repo_root/build/pages")

# Through bash, so that a script that lost its run bit still runs. Made after
# the VS Code extension, so that the package holds it.
echo "== Debian package: lintian, then installed with apt-get on a throwaway layer and used from the PATH"
package=$(bash "$repo_root/scripts/package.sh" "$repo_root/build" | tail -n 1)
bash "$repo_root/tests/debian/tst_debian_package.sh" "$package" "$repo_root/examples/demo" \
    "$repo_root/editors/vscode/velmora.vsix"

echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
bash "$repo_root/scripts/test-sanitized.sh"
echo "== fuzzing"
bash "$repo_root/scripts/fuzz.sh" "${VELMORA_FUZZ_SECONDS:-60}"

# Windows: the toolkit cross-built once into a cache outside the clone, the
# zip made, and its programs and tests run under Wine on this display.
echo "== Windows build, package and tests under Wine"
bash "$repo_root/scripts/windows.sh"

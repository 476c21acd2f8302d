#!/usr/bin/env bash
# Installs the VS Code the extension is tested in (code-server from the npm
# registry, as editors/vscode/test/code-server/package-lock.json pins it) into
# a cache outside the clone, and prints the path of its code-server program.
#
#   scripts/code-server.sh
#
#   VELMORA_CODE_SERVER_CACHE  the cache (default /var/cache/velmora-code-server,
#                              or ~/.cache/velmora-code-server for a user who cannot write there)
#
# Nothing is downloaded but the npm registry's packages: every install script
# that would fetch a prebuilt binary, Node.js's headers or ripgrep from
# elsewhere is kept from running, and the native modules are built from source
# against Debian's Node.js headers (libnode-dev) instead. The install is keyed
# by the lock file and the Node.js module version, made in a folder of its own
# and moved into place only when whole.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

pins=$repo_root/editors/vscode/test/code-server
# Where /var/cache is not ours to write (no root), the user's own cache.
default_cache=/var/cache/velmora-code-server
if [ ! -w "$(dirname "$default_cache")" ] && [ ! -w "$default_cache" ]; then
    default_cache=${XDG_CACHE_HOME:-$HOME/.cache}/velmora-code-server
fi
cache=${VELMORA_CODE_SERVER_CACHE:-$default_cache}

fail() {
    echo "code-server: $*" >&2
    exit 1
}

# The native modules' build needs these (Chromium for the page comes with the test command).
code_server_packages=(g++ make python3 pkg-config libkrb5-dev libxkbfile-dev libsecret-1-dev
    libx11-dev ripgrep)
command -v npm >/dev/null || code_server_packages+=(nodejs npm)
# Node.js's headers: Debian's are in libnode-dev; a Node.js from elsewhere
# may bring its own in /usr/include/node and conflict with that package.
[ -f /usr/include/node/node_api.h ] || code_server_packages+=(libnode-dev)
install_missing "${code_server_packages[@]}" >&2

version=$(node -p "require('$pins/package.json').dependencies['code-server']")
lock_sum=$(sha256sum "$pins/package-lock.json" | cut -c1-12)
abi=$(node -p 'process.versions.modules')
target=$cache/$version-node$abi-$lock_sum
program=node_modules/.bin/code-server
if [ -x "$target/$program" ]; then
    echo "$target/$program"
    exit 0
fi

mkdir -p "$cache" || fail "cannot make $cache"
work=$(mktemp -d "$cache/making-$version.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The native modules are built here, from source, against /usr's headers;
# npm runs their scripts as root only with unsafe_perm; npx asks nothing.
export npm_config_nodedir=/usr npm_config_build_from_source=true npm_config_yes=true \
    npm_config_unsafe_perm=true npm_config_audit=false npm_config_fund=false \
    npm_config_update_notifier=false
# kerberos's node-addon-api passes a finalizer of the older type.
export CXXFLAGS="${CXXFLAGS:-} -fpermissive"

# npm's notices and the compilers' output go to the log, shown on failure.
log=$work/install.log
run() {
    "$@" >>"$log" 2>&1 || {
        tail -n 40 "$log" >&2
        fail "'$*' failed in $PWD (log above)"
    }
}

echo "code-server: installing $version into $target" >&2
cp "$pins/package.json" "$pins/package-lock.json" "$work/"
cd "$work"
run npm ci --ignore-scripts
# The top-level packages with a native part (argon2 among them).
native=()
for dir in node_modules/* node_modules/@*/*; do
    [ -f "$dir/binding.gyp" ] && native+=("${dir#node_modules/}")
done
[ ${#native[@]} -eq 0 ] || run npm rebuild "${native[@]}"

vscode=$work/node_modules/code-server/lib/vscode
[ -d "$vscode" ] || fail "no lib/vscode in the code-server package"
cd "$vscode"
# Its packages and those of its extensions are pinned by the shrinkwrap files
# code-server ships. Its own install passes --legacy-peer-deps too (an @xterm
# peer conflict).
run npm install --omit=dev --legacy-peer-deps --ignore-scripts
# With a ripgrep in place, @vscode/ripgrep's install script downloads nothing.
mkdir -p node_modules/@vscode/ripgrep/bin
ln -sf "$(command -v rg)" node_modules/@vscode/ripgrep/bin/rg
run npm rebuild
# The links code-server's own install script makes.
ln -sfn node_modules node_modules.asar
ln -sf code-linux.sh bin/remote-cli/code-server
ln -sf browser-linux.sh bin/helpers/browser.sh
cd extensions
run npm install --omit=dev --legacy-peer-deps

cd "$cache"
rm -f "$log"
trap - EXIT
rm -rf "$target"
mv "$work" "$target"
echo "$target/$program"

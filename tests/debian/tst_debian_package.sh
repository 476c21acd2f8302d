#!/usr/bin/env bash
# The Debian package as Debian checks it and as a user installs it:
#
#   tests/debian/tst_debian_package.sh PACKAGE.deb DEMO_FOLDER [VSIX]
#
# lintian finds no error or warning (the package's overrides say why for the
# two that hold). Then, in a mount namespace of its own, the root file system
# is overlaid with a throwaway layer in memory and the package installed there
# with `apt-get install ./PACKAGE.deb`: a user's login shell finds both
# programs on its PATH, the checker checks the demo, the manual pages and the
# editor files are where a Debian user looks, and `apt-get remove` takes it
# all away again. The layer goes when the namespace ends, so the machine is
# left as it was. With VSIX, the package must hold that VS Code extension.
# Needs root (for the namespace), lintian, apt, unshare and runuser.
set -euo pipefail

package=$(realpath "$1")
demo=$(realpath "$2")
vsix=${3:+$(realpath "$3")}

fail() {
    echo "tst_debian_package: $*" >&2
    exit 1
}

echo "-- lintian"
lintian --fail-on error,warning "$package" 2> >(grep -v 'running with root privileges' >&2) \
    || fail "lintian finds errors or warnings in $package"

[ "$(id -u)" -eq 0 ] || fail "installing in a throwaway layer needs root"
unshare --mount --propagation private true 2>/dev/null \
    || fail "no mount namespace can be made here (unshare --mount needs CAP_SYS_ADMIN)"
dpkg-query -W velmora >/dev/null 2>&1 && fail "velmora is installed on this machine already: nothing to try it beside"

echo "-- apt-get install ./$(basename "$package") on a throwaway layer over /"
layer=$(mktemp -d)
trap 'rm -rf "$layer"' EXIT
unshare --mount --propagation private bash -euo pipefail -s "$layer" "$package" "$demo" "$vsix" <<'INSIDE'
layer=$1 package=$2 demo=$3 vsix=$4
mount -t tmpfs tmpfs "$layer"
mkdir "$layer/upper" "$layer/work" "$layer/root"
mount -t overlay overlay -o "lowerdir=/,upperdir=$layer/upper,workdir=$layer/work" "$layer/root"
root=$layer/root
mount -t proc proc "$root/proc"
mount --rbind /dev "$root/dev"
mount -t tmpfs tmpfs "$root/run"
mkdir -p "$root/tmp/try"
cp "$package" "$root/tmp/try/"
cp -r "$demo" "$root/tmp/try/demo"
chmod -R a+rX "$root/tmp/try"
deb=/tmp/try/$(basename "$package")

inside() { chroot "$root" "$@"; }
check() {
    local what=$1
    shift
    "$@" || { echo "tst_debian_package: $what" >&2; exit 1; }
}

inside env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$deb" >/dev/null
# A user's login shell: Debian's /etc/profile puts /usr/games on its PATH.
as_user() { inside runuser -u nobody -- env -i HOME=/tmp TERM=dumb bash -lc "$1"; }
check "velmora-check is not on a user's PATH" test "$(as_user 'command -v velmora-check')" = /usr/bin/velmora-check
check "velmora is not on a user's PATH" test "$(as_user 'command -v velmora')" = /usr/games/velmora
check "velmora-check from the PATH does not check the demo clean" as_user 'cd /tmp/try/demo && velmora-check >/dev/null 2>&1'
check "velmora-check --map from the PATH gives no map" as_user 'velmora-check --map /tmp/try/demo 2>/dev/null | grep -q "^digraph"'
check "no manual page for velmora-check" inside man -w velmora-check >/dev/null
check "no manual page for velmora" inside man -w 6 velmora >/dev/null
for file in /usr/share/doc/velmora/copyright /usr/share/doc/velmora/changelog.Debian.gz \
    /usr/share/org.kde.syntax-highlighting/syntax/velmora.xml /usr/share/velmora/editors/neovim/velmora.lua; do
    check "$file is not installed" test -f "$root$file"
done
if [ -n "$vsix" ]; then
    check "the VS Code extension is not installed" cmp -s "$vsix" "$root/usr/share/velmora/velmora.vsix"
fi
inside env DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq velmora >/dev/null
check "apt-get remove leaves velmora-check" test ! -e "$root/usr/bin/velmora-check"
check "apt-get remove leaves velmora" test ! -e "$root/usr/games/velmora"
INSIDE
# Nothing of it reached the machine itself.
dpkg-query -W velmora >/dev/null 2>&1 && fail "the package reached this machine's own package list"
[ -e /usr/bin/velmora-check ] && fail "the checker reached this machine's /usr/bin"
echo "-- the package installs, works from the PATH and goes again"

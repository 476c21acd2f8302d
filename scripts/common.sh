# Shared by the demo and test commands: installs what is missing on Debian 12
# and builds. Sourced, not run.
set -euo pipefail

repo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Installs the Debian packages that are not there yet; quick when all are.
install_missing() {
    local missing=()
    local package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' \
            || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# start_xvfb [XVFB OPTIONS...]: starts an Xvfb of our own on a display number
# it picks itself (a number we chose could belong to another program here)
# and exports DISPLAY; its process id is left in xvfb_pid. -noreset keeps it
# up between clients, so that a program starting as another ends can connect.
start_xvfb() {
    local number_file number=
    number_file=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1280x800x24 -noreset -nolisten tcp "$@" 3>"$number_file" >/dev/null 2>&1 &
    xvfb_pid=$!
    # Xvfb writes the number once it takes connections.
    for _ in $(seq 200); do
        number=$(cat "$number_file")
        [ -n "$number" ] && break
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.05
    done
    rm -f "$number_file"
    if [ -z "$number" ]; then
        echo "Xvfb did not start" >&2
        return 1
    fi
    export DISPLAY=:$number
}

# dpkg-dev gives dpkg-shlibdeps, which the Debian package's dependencies are read from.
build_packages=(cmake make g++ pkg-config qt6-base-dev libspng-dev fonts-ipafont-gothic
    dpkg-dev qt6-tools-dev qt6-l10n-tools)

# build DIR [CMAKE ARGS...]
build() {
    local dir=$1
    shift
    cmake -S "$repo_root" -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
    cmake --build "$dir" -j"$(nproc)"
}

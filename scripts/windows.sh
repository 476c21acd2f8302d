#!/usr/bin/env bash
# Builds Velmora for 64-bit Windows on Debian 12 and tests it under Wine.
#
#   scripts/windows.sh [toolkit|build|package|test|all]   (default: all)
#
# The toolkit (Qt 6 from Debian's own source package) and libspng are
# cross-built once into a cache outside the clone, keyed by the source
# packages' versions and the options used, and reused while those stay the
# same. Each is built in a folder of its own and moved into place only when
# whole, so a failed build leaves nothing half-written behind.
#   VELMORA_WINDOWS_CACHE  the cache (default /var/cache/velmora-windows)
#   VELMORA_WINDOWS_BUILD  the project's Windows build (default build-windows/ in the clone)
# Ends with velmora-VERSION-windows-x64.zip in the Windows build folder.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

stage=${1:-all}
cache=${VELMORA_WINDOWS_CACHE:-/var/cache/velmora-windows}
windows_build=${VELMORA_WINDOWS_BUILD:-$repo_root/build-windows}
toolchain=$repo_root/cmake/mingw-w64-x86_64.cmake
triplet=x86_64-w64-mingw32
mingw_runtime_dirs=(/usr/lib/gcc/$triplet/12-posix /usr/$triplet/lib)
# Debian's wine64 puts its loader beside its libraries, not on the PATH.
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
host_qt=(-DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake)

# One line naming what failed, and a failure status.
fail() {
    echo "windows: $*" >&2
    exit 1
}

windows_packages=(g++-mingw-w64-x86-64-posix mingw-w64-tools libz-mingw-w64-dev ninja-build
    qt6-base-dev-tools wine64 dpkg-dev xz-utils zip fonts-dejavu-core
    xvfb xdotool x11-apps python3 locales)

# Debian's source packages come from the same suites as its binary ones.
add_source_entry() {
    local entry=/etc/apt/sources.list.d/velmora-deb-src.sources
    apt-cache showsrc qt6-base 2>/dev/null | grep -q '^Version:' && return 0
    [ -f /etc/apt/sources.list.d/debian.sources ] \
        || fail "no /etc/apt/sources.list.d/debian.sources to take the source entry from"
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources >"$entry"
    apt-get update -qq || fail "apt-get update failed after adding $entry"
}

source_version() {
    apt-cache showsrc "$1" 2>/dev/null | sed -n 's/^Version: //p' | sort -V | tail -n 1
}

# fetch_source PACKAGE: unpacks Debian's source (with Debian's patches) once
# per version into the cache and prints its folder.
fetch_source() {
    local package=$1 version dir
    version=$(source_version "$package")
    [ -n "$version" ] || fail "source package $package not found (is the deb-src entry there?)"
    dir=$cache/src/$package-$version
    if [ ! -d "$dir" ]; then
        local download=$cache/src/download-$package-$version
        rm -rf "$download" "$dir.tmp"
        mkdir -p "$download"
        (cd "$download" && apt-get source --download-only "$package=$version" >/dev/null 2>&1) \
            || fail "apt-get source $package=$version failed"
        dpkg-source -x "$download"/*.dsc "$dir.tmp" >/dev/null \
            2>"$download.log" || fail "unpacking the source package $package failed ($download.log)"
        mv "$dir.tmp" "$dir"
        rm -rf "$download" "$download.log"
    fi
    echo "$dir"
}

# Little more than what Velmora uses: Core, Gui, Widgets, Test, the windows
# and offscreen platforms (with the minimal and direct2d ones, which cannot be
# told apart from them without rebuilding Gui), the Windows style and the GIF
# reader. The whole configured tree is built, since installing asks for all of
# it; the installed tree finds its parts relative to itself, so it is built
# under its final name and moved there when whole. Debian's source leaves out
# the tablet header the windows platform includes, hence no tablet events;
# without OpenGL the dynamic-OpenGL switch has to go too, or the windows
# platform asks for OpenGL. The offscreen platform draws text with FreeType.
qt_options=(-DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON -DQT_BUILD_EXAMPLES=OFF
    -DQT_BUILD_TESTS=OFF -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF
    -DINPUT_opengl=no -DFEATURE_opengl=OFF -DFEATURE_opengl_dynamic=OFF -DFEATURE_dynamicgl=OFF
    -DFEATURE_vulkan=OFF -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF
    -DFEATURE_system_zlib=OFF -DFEATURE_tabletevent=OFF -DFEATURE_jpeg=OFF -DFEATURE_ico=OFF)

compiler_version() {
    dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix
}

# cache_key TEXT...: a short name for a build's inputs.
cache_key() {
    printf '%s\n' "$@" "$(compiler_version)" "$(cat "$toolchain")" | sha256sum | cut -c1-12
}

# install_built NAME SOURCE_BUILD_FUNCTION: runs the build into NAME.tmp and
# moves it to NAME when it is whole.
install_built() {
    local final=$1 build_function=$2
    [ -d "$final" ] && return 0
    rm -rf "$final.tmp"
    "$build_function" "$final"
    mv "$final.tmp" "$final"
}

build_qt_into() {
    local final=$1 work=$1.build
    echo "== toolkit for Windows: building $(basename "$final") (the first time only: some 15 minutes on two cores)"
    if [ ! -f "$work/build.ninja" ]; then
        rm -rf "$work"
        nice -n 10 cmake -G Ninja -S "$qt_source" -B "$work" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
            "${host_qt[@]}" -DCMAKE_INSTALL_PREFIX="$final" "${qt_options[@]}" >"$work.log" 2>&1 \
            || fail "toolkit configure failed, see $work.log"
    fi
    # The build folder stays until the toolkit is whole, so a build that was
    # stopped goes on where it stopped.
    nice -n 10 cmake --build "$work" --parallel "$(nproc)" >>"$work.log" 2>&1 \
        || fail "toolkit build failed, see $work.log"
    rm -rf "$final.dest"
    DESTDIR=$final.dest cmake --install "$work" >>"$work.log" 2>&1 || fail "toolkit install failed, see $work.log"
    mv "$final.dest$final" "$final.tmp"
    rm -rf "$final.dest" "$work" "$work.log"
}

build_spng_into() {
    local final=$1 work=$1.build
    rm -rf "$work" "$final.dest"
    { cmake -S "$spng_source" -B "$work" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$final" -DSPNG_SHARED=ON -DSPNG_STATIC=OFF -DBUILD_EXAMPLES=OFF \
        && cmake --build "$work" --parallel "$(nproc)" && DESTDIR=$final.dest cmake --install "$work"; } \
        >"$work.log" 2>&1 || fail "libspng build failed, see $work.log"
    mv "$final.dest$final" "$final.tmp"
    # The project looks for the pkg-config name Debian gives it; the MinGW
    # zlib has no pkg-config file of its own.
    mkdir -p "$final.tmp/pkgconfig"
    sed '/^Requires/d' "$final.tmp/lib/pkgconfig/libspng.pc" >"$final.tmp/pkgconfig/spng.pc"
    rm -rf "$work" "$work.log" "$final.dest"
}

# Sets qt_prefix and spng_prefix, building what the cache does not hold yet.
prepare_toolkit() {
    mkdir -p "$cache/src"
    add_source_entry
    local qt_version spng_version
    qt_version=$(source_version qt6-base)
    spng_version=$(source_version libspng)
    qt_prefix=$cache/qt-$qt_version-$(cache_key "${qt_options[@]}")
    spng_prefix=$cache/spng-$spng_version-$(cache_key)
    if [ ! -d "$qt_prefix" ]; then
        qt_source=$(fetch_source qt6-base)
        install_built "$qt_prefix" build_qt_into
    fi
    if [ ! -d "$spng_prefix" ]; then
        spng_source=$(fetch_source libspng)
        install_built "$spng_prefix" build_spng_into
    fi
    echo "== toolkit for Windows: $qt_prefix"
}

install_missing "${build_packages[@]}" "${windows_packages[@]}"
prepare_toolkit
[ "$stage" = toolkit ] && exit 0

# Wine keeps its state in a prefix of its own in the cache; the first start
# makes it (some 15 s), later ones take under a second.
prepare_wine() {
    wine_prefix=$cache/wine-prefix
    export WINEDEBUG=-all
    if [ ! -d "$wine_prefix" ]; then
        rm -rf "$wine_prefix.tmp"
        WINEPREFIX=$wine_prefix.tmp "$wine" wineboot --init >"$cache/wine-prefix.log" 2>&1 \
            && WINEPREFIX=$wine_prefix.tmp "$wineserver" --wait \
            || fail "Wine failed to start (wine64 wineboot --init, see $cache/wine-prefix.log)"
        mv "$wine_prefix.tmp" "$wine_prefix"
        rm -f "$cache/wine-prefix.log"
    fi
    WINEPREFIX=$wine_prefix "$wine" cmd /c exit 0 >/dev/null 2>&1 || fail "Wine failed to start (wine cmd /c exit 0)"
}

# A Windows path for a Unix one, as Wine maps the file system (drive Z: is /).
windows_path() {
    local path=${1//\//\\}
    echo "Z:$path"
}

# The runner CTest puts before each test program: Wine with this build's
# toolkit, libspng and the MinGW runtime on its DLL path.
write_wine_runner() {
    local runner=$windows_build/run-under-wine
    local dll_path
    dll_path="$(windows_path "$qt_prefix/bin");$(windows_path "$spng_prefix/lib")"
    local dir
    for dir in "${mingw_runtime_dirs[@]}"; do
        dll_path+=";$(windows_path "$dir")"
    done
    # The offscreen platform reads fonts from one folder only: the same fonts
    # that the Linux tests measure with (fontconfig's fallback for the
    # player's font), so that the in-process tests measure the same there.
    local fonts=$windows_build/test-fonts
    rm -rf "$fonts"
    mkdir -p "$fonts"
    ln -s /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf \
        /usr/share/fonts/opentype/ipafont-gothic/ipag.ttf "$fonts/"
    cat >"$runner" <<RUNNER
#!/usr/bin/env bash
# Made by scripts/windows.sh: runs a Windows program of this build under Wine.
export WINEPREFIX='$wine_prefix' WINEDEBUG=-all VELMORA_WINE='$wine'
export WINEPATH='$dll_path'
export QT_PLUGIN_PATH='$(windows_path "$qt_prefix/plugins")'
export QT_QPA_FONTDIR='$(windows_path "$fonts")'
exec '$repo_root/tests/windows/run_test.sh' "\$@"
RUNNER
    chmod +x "$runner"
}

build_velmora() {
    echo "== Velmora for Windows: building in $windows_build"
    write_wine_runner
    local launcher=()
    command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    PKG_CONFIG_LIBDIR=$spng_prefix/pkgconfig cmake -G Ninja -S "$repo_root" -B "$windows_build" \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DVELMORA_WINDOWS_PREFIX="$qt_prefix;$spng_prefix" \
        "${host_qt[@]}" -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=ON "${launcher[@]}" \
        -DCMAKE_CROSSCOMPILING_EMULATOR="$windows_build/run-under-wine" >"$windows_build/configure.log" 2>&1 \
        || fail "configuring the Windows build failed, see $windows_build/configure.log"
    cmake --build "$windows_build" --parallel "$(nproc)" --target velmora velmora-check desktop_start "${windows_tests[@]}" \
        || fail "the Windows build failed"
}

# The in-process test programs that run under Wine.
windows_tests=(tst_line_grammar tst_scenario_file tst_picture_file tst_stage tst_player
    tst_checker tst_play_paths tst_story_map tst_bad_scenarios)

# imports_of FILE: the DLL names in a program's import table.
imports_of() {
    x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p'
}

# Copies into FOLDER every DLL that the programs and plugins already there
# import, and those that these import, until nothing new is needed. A name
# found in none of the build's folders is Windows' own.
copy_imported_dlls() {
    local folder=$1 dll_dirs=("$qt_prefix/bin" "$spng_prefix/lib" "${mingw_runtime_dirs[@]}")
    local -A seen=()
    local queue=() file name found
    mapfile -t queue < <(find "$folder" -name '*.exe' -o -name '*.dll')
    while [ ${#queue[@]} -gt 0 ]; do
        file=${queue[0]}
        queue=("${queue[@]:1}")
        while read -r name; do
            [ -n "${seen[${name,,}]:-}" ] && continue
            seen[${name,,}]=1
            found=$(find "${dll_dirs[@]}" -maxdepth 1 -iname "$name" -print -quit 2>/dev/null)
            [ -n "$found" ] || continue
            cp "$found" "$folder/"
            queue+=("$folder/$(basename "$found")")
        done < <(imports_of "$file")
    done
}

project_version() {
    sed -n 's/^project(velmora VERSION \([0-9.]*\).*/\1/p' "$repo_root/CMakeLists.txt"
}

make_package() {
    local version name folder
    version=$(project_version)
    name=velmora-$version-windows-x64
    folder=$windows_build/package/$name
    rm -rf "$windows_build/package" "$windows_build/$name.zip"
    mkdir -p "$folder/platforms" "$folder/styles" "$folder/imageformats"
    cp "$windows_build/src/velmora.exe" "$windows_build/src/velmora-check.exe" "$folder/"
    x86_64-w64-mingw32-strip "$folder"/*.exe
    # Plugins the toolkit loads at run time from the folders beside the
    # program: the window (the checker measures on it too), the Windows look
    # and GIF pictures.
    cp "$qt_prefix/plugins/platforms/qwindows.dll" "$folder/platforms/"
    cp "$qt_prefix/plugins/styles/qwindowsvistastyle.dll" "$folder/styles/"
    cp "$qt_prefix/plugins/imageformats/qgif.dll" "$folder/imageformats/"
    copy_imported_dlls "$folder"
    # The toolkit and the MinGW runtime are built with their debugging
    # symbols, which more than double the package; the copies in it go
    # without them (the cache keeps its own).
    find "$folder" -name '*.dll' -exec x86_64-w64-mingw32-strip --strip-unneeded {} +
    sed 's/$/\r/' "$repo_root/scripts/windows-how-to.txt" >"$folder/how-to.txt"
    # The Japanese one under an ASCII name (a zip's Japanese names are garbled
    # by unzippers that take them in the system's code page), starting with
    # a byte-order mark so that any Notepad reads it as UTF-8.
    { printf '\357\273\277'; sed 's/$/\r/' "$repo_root/scripts/windows-how-to.ja.txt"; } >"$folder/how-to.ja.txt"
    (cd "$windows_build/package" && zip -qr "../$name.zip" "$name")
    package_zip=$windows_build/$name.zip
    echo "== Windows package: $package_zip"
}

run_windows_tests() {
    echo "== tests under Wine"
    local pattern
    pattern="^($(IFS='|'; echo "${windows_tests[*]}"))\$"
    ctest --test-dir "$windows_build" --output-on-failure -R "$pattern" -j2
    echo "== the Windows package under Wine, beside the Linux build"
    local linux_build=${VELMORA_LINUX_BUILD:-$repo_root/build}
    if [ ! -x "$linux_build/src/velmora" ] || [ ! -x "$linux_build/src/velmora-check" ]; then
        cmake -S "$repo_root" -B "$linux_build" -DCMAKE_BUILD_TYPE=Release >/dev/null
        cmake --build "$linux_build" --parallel "$(nproc)" --target velmora velmora-check
    fi
    WINEPREFIX=$wine_prefix VELMORA_WINE=$wine VELMORA_DESKTOP_START=$windows_build/tests/desktop_start.exe timeout 1200 \
        python3 "$repo_root/tests/windows/tst_windows_package.py" "$package_zip" "$linux_build"
}

# Wine draws on the X display: an Xvfb of our own when none is set.
if [ -z "${DISPLAY:-}" ]; then
    trap 'kill ${xvfb_pid:-} 2>/dev/null || true' EXIT
    start_xvfb
fi
prepare_wine
case $stage in
build) build_velmora ;;
package) build_velmora && make_package ;;
all | test) build_velmora && make_package && run_windows_tests ;;
*) fail "unknown stage $stage (toolkit, build, package, test or all)" ;;
esac

#!/bin/bash
# Installs what the build needs (Debian 12) and builds into build/.
# Sourced by demo.sh and test.sh; safe to run again.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"

kaz_packages=(build-essential cmake ninja-build lld pkg-config googletest libgtest-dev libgmock-dev
              libbenchmark-dev libpng-dev libsdl2-dev
              # kazframes writes video through FFmpeg's libraries; its tests pipe into ffmpeg.
              libavformat-dev libavcodec-dev libswscale-dev libavutil-dev ffmpeg)
# What the window test needs besides: a virtual display, key presses and screenshots.
kaz_test_packages=(xvfb xauth xdotool imagemagick)
# What the benchmark scripts in bench/ run beside our programs.
kaz_bench_packages=(xvfb xauth ffmpeg)
# kazconvert's tests make their videos and pictures with ffmpeg.
kaz_test_packages+=(ffmpeg)

# Ninja, for every build tree these scripts make: it starts a program's files
# as soon as their headers are there, where make waits for the libraries the
# program links.  A tree that exists keeps the generator it was made with.
kaz_generator="Ninja"
export CMAKE_GENERATOR="${CMAKE_GENERATOR:-$kaz_generator}"

kaz_install() {
    local missing=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -eq 0 ]; then
        echo "Installing: ${missing[*]}"
        if [ -z "${KAZ_APT_UPDATED:-}" ]; then
            apt-get update -qq
            export KAZ_APT_UPDATED=1
        fi
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
    else
        echo "Missing packages. Run as root:" >&2
        echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
        exit 1
    fi
}

kaz_build() {
    local dir="$1"; shift
    cmake -S "$ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    cmake --build "$dir" -j"$(nproc)"
}

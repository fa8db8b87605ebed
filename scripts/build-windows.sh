#!/bin/sh
# Cross-builds the collector for 64-bit and 32-bit Windows with mingw-w64 and lays the two
# programs out as an installation keeps them: OUTDIR/bin/x64/Spoolcap.exe and
# OUTDIR/bin/x86/Spoolcap.exe, each beside the service scripts Service-Intall.cmd and
# Service-Remove.cmd and the scheduled task's definition they register. Each build also
# links the queue monitor's engine with the spooler's change source into OlmMonitorEngine.dll
# (left in the build folder, not shipped): the monitor's window needs Qt, which these builds
# lack, but its engine must build and link for Windows all the same.
#
# Usage: scripts/build-windows.sh OUTDIR [TARGET]
#   TARGET defaults to both; "Spoolcap" or "olm_monitor_engine_dll" builds one of them,
#   "olm_platform" the platform layer alone.
# The build folders are build-win-x64 and build-win-x86 next to this checkout's sources,
# or under $OLM_WIN_BUILD_ROOT when that is set.
set -eu

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
    echo "usage: $0 OUTDIR [TARGET]" >&2
    exit 2
fi

src=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$1"
out=$(cd "$1" && pwd)
target=${2:-}
build_root=${OLM_WIN_BUILD_ROOT:-$src}
jobs=${OLM_BUILD_JOBS:-2}

# A clean Windows has no mingw run time: a program or DLL must import system DLLs only, and
# it must be the image type its folder promises.
check_image() {
    image=$1
    arch=$2
    dump=$("$3-objdump" -p "$image")
    case $arch in
    x64) magic='(PE32+)' ;;
    x86) magic='(PE32)' ;;
    esac
    if ! printf '%s\n' "$dump" | grep -q "^Magic.*$magic"; then
        echo "$image: not a $magic image" >&2
        exit 1
    fi
    for dll in $(printf '%s\n' "$dump" | sed -n 's/^[[:space:]]*DLL Name: //p'); do
        case $(printf '%s' "$dll" | tr '[:upper:]' '[:lower:]') in
        kernel32.dll | msvcrt.dll | winspool.drv | user32.dll | advapi32.dll | shell32.dll | ucrtbase.dll | api-ms-win-*.dll) ;;
        *)
            echo "$image imports $dll, which a Windows installation does not have" >&2
            exit 1
            ;;
        esac
    done
}

for arch in x64 x86; do
    case $arch in
    x64) triplet=x86_64-w64-mingw32 ;;
    x86) triplet=i686-w64-mingw32 ;;
    esac
    toolchain="$src/cmake/mingw-$arch.cmake"
    build="$build_root/build-win-$arch"
    cmake -S "$src" -B "$build" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release \
        -DOLM_WARNINGS_AS_ERRORS=ON
    if [ -z "$target" ]; then
        cmake --build "$build" --target Spoolcap olm_monitor_engine_dll -j "$jobs"
    else
        cmake --build "$build" --target "$target" -j "$jobs"
    fi
    if [ -z "$target" ] || [ "$target" = olm_monitor_engine_dll ]; then
        check_image "$build/monitor/OlmMonitorEngine.dll" "$arch" "$triplet"
        echo "$build/monitor/OlmMonitorEngine.dll"
    fi
    if [ -z "$target" ] || [ "$target" = Spoolcap ]; then
        mkdir -p "$out/bin/$arch"
        # The static C++ run time brings its debug sections along; the shipped copy drops
        # them, the one in the build folder keeps them.
        cp "$build/collector/Spoolcap.exe" "$out/bin/$arch/Spoolcap.exe"
        "$triplet-strip" "$out/bin/$arch/Spoolcap.exe"
        check_image "$out/bin/$arch/Spoolcap.exe" "$arch" "$triplet"
        cp "$src/data/service/Service-Intall.cmd" "$src/data/service/Service-Remove.cmd" \
            "$src/data/service/OlmPrintServer-task.xml" "$out/bin/$arch/"
        echo "$out/bin/$arch/Spoolcap.exe"
    fi
done

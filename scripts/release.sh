#!/usr/bin/env bash
# Builds the release artefacts from the committed sources, reproducibly:
#
#   TarvekLauncher.exe  the launcher, 32-bit Windows (preset win32, statically linked)
#   TarvekPublish.exe   the release publisher, 32-bit Windows (the same win32 build)
#   TarvekPublish       the release publisher, Linux x86-64, optimised; minizip, zlib and
#                       the C++ runtime are linked in, so it needs only the C library
#   SHA256SUMS          their checksums (sha256sum format, sorted by name)
#
# Usage:
#   scripts/release.sh [--output DIR] [--allow-dirty]
#   scripts/release.sh --check
#
#   --output DIR    where the artefacts go (default out/release/, which git ignores). A
#                   directory inside the work tree must be ignored by git; an existing
#                   one may hold nothing but earlier artefacts, which are replaced as a
#                   whole at the end: a failed build leaves them as they were.
#   --allow-dirty   build even though the work tree has uncommitted changes. The release
#                   is always built from a clean export of HEAD, so they are left out.
#   --check         build the release twice, from exports of HEAD in two different
#                   temporary directories, and compare every artefact byte for byte.
#                   Prints the verdict; when they differ, names the files, keeps both
#                   builds for a look and exits 1. Writes nothing outside its
#                   temporary directory, so uncommitted changes only get a note.
#
# Runs scripts/setup.sh first. The compilers are the ones the presets name; CC, CXX and
# the *FLAGS variables of the environment are ignored, and SOURCE_DATE_EPOCH is the
# commit's time. Every artefact is checked before it is kept: the Windows executables
# must be 32-bit and import only Windows system DLLs, the Linux one may need only the
# C library, and all are stripped.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd -P)
artefacts=(SHA256SUMS TarvekLauncher.exe TarvekPublish TarvekPublish.exe)

die() { echo "release: error: $*" >&2; exit 1; }
say() { echo "release: $*"; }
usage() { sed -n '/^# Usage:/,/^# Runs/p' "$0" | sed '$d; s/^# \{0,1\}//'; }

check=0 allow_dirty=0 output=
while [ $# -gt 0 ]; do
    case $1 in
        --check) check=1 ;;
        --allow-dirty) allow_dirty=1 ;;
        --output)
            if [ $# -lt 2 ] || [ -z "$2" ]; then die "--output needs a directory"; fi
            output=$2
            shift ;;
        --output=*) output=${1#--output=}; [ -n "$output" ] || die "--output needs a directory" ;;
        -h|--help) usage; exit 0 ;;
        *) usage >&2; die "unknown option '$1'" ;;
    esac
    shift
done
[ $check -eq 0 ] || [ -z "$output" ] || die "--check writes no release: --output does not apply"

git -C "$repo" rev-parse --is-inside-work-tree >/dev/null 2>&1 ||
    die "$repo is not a git work tree: a release is built from a commit"
commit=$(git -C "$repo" rev-parse --verify "HEAD^{commit}") || die "the repository has no commit"

changes=$(git -C "$repo" status --porcelain --untracked-files=normal)
if [ -n "$changes" ]; then
    if [ $check -eq 1 ] || [ $allow_dirty -eq 1 ]; then
        say "note: the work tree has uncommitted changes; they are not part of the build of ${commit:0:12}"
    else
        {
            echo "release: error: the work tree has uncommitted changes; a release is built from"
            echo "  HEAD (${commit:0:12}) alone, so these would not be in it:"
            echo "$changes" | head -n 10 | sed 's/^/    /'
            [ "$(echo "$changes" | wc -l)" -le 10 ] || echo "    ..."
            echo "  Commit them, or pass --allow-dirty to build HEAD without them."
        } >&2
        exit 1
    fi
fi

# The output directory: outside the tracked files, and holding nothing but artefacts.
if [ $check -eq 0 ]; then
    output=$(realpath -m -- "${output:-$repo/out/release}")
    case $output/ in
        "$repo"/*)
            relative=${output#"$repo"}
            relative=${relative#/}
            if [ -z "$relative" ] || ! git -C "$repo" check-ignore -q --no-index -- "$relative/"; then
                die "$output is inside the source tree and not ignored by git; choose out/... or a directory outside the tree"
            fi ;;
    esac
    if [ -e "$output" ]; then
        [ -d "$output" ] || die "$output exists and is not a directory"
        for entry in "$output"/* "$output"/.[!.]* "$output"/..?*; do
            [ -e "$entry" ] || [ -L "$entry" ] || continue
            name=${entry##*/}
            case " ${artefacts[*]} " in
                *" $name "*) [ -f "$entry" ] && [ ! -L "$entry" ] && continue ;;
            esac
            die "$output holds '$name', which is not a release artefact; choose another directory (nothing was changed)"
        done
    fi
fi

"$repo/scripts/setup.sh" >/dev/null

# The same environment for every build: nothing of the caller's compiler settings.
unset CC CXX CFLAGS CXXFLAGS CPPFLAGS LDFLAGS RCFLAGS CMAKE_TOOLCHAIN_FILE CMAKE_GENERATOR
SOURCE_DATE_EPOCH=$(git -C "$repo" show -s --format=%ct "$commit")
export SOURCE_DATE_EPOCH LC_ALL=C TZ=UTC
umask 022

work=$(mktemp -d "${TMPDIR:-/tmp}/tarvek-release.XXXXXX")
staging=
cleanup() {
    rm -rf "$work"
    if [ -n "$staging" ]; then rm -rf "$staging"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

# Runs a command with its output in $log; shows the end of it if the command fails.
log=
run() {
    if ! "$@" >>"$log" 2>&1; then
        echo "release: '$*' failed; the end of its output:" >&2
        tail -n 40 "$log" >&2
        exit 1
    fi
}

# Windows executables: 32-bit, stripped, and importing Windows' own DLLs alone, so that
# they need no DLL beside them. A system DLL missing from this list is added here.
system_dlls=(advapi32 bcrypt cfgmgr32 comctl32 comdlg32 crypt32 d3d9 dbghelp ddraw dnsapi
    dwmapi gdi32 gdiplus hid imm32 iphlpapi kernel32 mpr msimg32 msvcrt ncrypt netapi32
    normaliz ntdll ole32 oleaut32 opengl32 powrprof psapi rpcrt4 secur32 setupapi shcore
    shell32 shlwapi ucrtbase user32 userenv usp10 uxtheme version winhttp wininet winmm
    winspool wintrust ws2_32 wsock32)
system_dll="^($(IFS='|'; echo "${system_dlls[*]}")|api-ms-win-[a-z0-9-]+)\\.(dll|drv)\$"
check_windows() {
    local file=$1 dump dlls dll bad=()
    dump=$(i686-w64-mingw32-objdump -p "$file") || die "objdump cannot read $file"
    grep -q 'file format pei-i386' <<<"$dump" || die "${file##*/} is not a 32-bit Windows executable"
    grep -q 'symbols stripped' <<<"$dump" || die "${file##*/} is not stripped"
    dlls=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$dump")
    for dll in $dlls; do
        [[ ${dll,,} =~ $system_dll ]] || bad+=("$dll")
    done
    [ ${#bad[@]} -eq 0 ] ||
        die "${file##*/} imports ${bad[*]}, not known as Windows' own: it would need them beside it (a static link was expected; a system DLL goes into system_dlls in scripts/release.sh)"
    say "  ${file##*/}: imports $(paste -sd, <<<"$dlls")"
}

# The Linux publisher: x86-64, stripped, needing nothing but the C library.
check_linux() {
    local file=$1 header sections needed lib bad=()
    header=$(readelf -h "$file") || die "readelf cannot read $file"
    sections=$(readelf -S "$file") || die "readelf cannot read $file"
    grep -q 'Machine:.*X86-64' <<<"$header" || die "${file##*/} is not an x86-64 ELF executable"
    ! grep -q '\.symtab' <<<"$sections" || die "${file##*/} is not stripped"
    needed=$(readelf -d "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
    for lib in $needed; do
        case $lib in
            libc.so.6|libm.so.6|libpthread.so.0|libdl.so.2|librt.so.1|ld-linux-x86-64.so.2) ;;
            *) bad+=("$lib") ;;
        esac
    done
    [ ${#bad[@]} -eq 0 ] ||
        die "${file##*/} needs ${bad[*]}; only the C library may be needed (see TARVEK_PUBLISH_STANDALONE)"
    say "  ${file##*/}: needs $(paste -sd, <<<"$needed")"
}

# Exports the commit into $1/src, builds it there and puts the artefacts into $2.
build_release() {
    local dir=$1 into=$2 src=$1/src
    mkdir -p "$src" "$into"
    log=$dir/build.log
    : >"$log"
    say "exporting ${commit:0:12} into $src"
    git -C "$repo" archive --format=tar "$commit" | tar -x -C "$src"

    say "building for Windows (preset win32) ..."
    (cd "$src" && run cmake --preset win32 &&
        run cmake --build --preset win32 --target tarvek_launcher tarvek_publish)
    say "building for Linux (preset linux-release, standalone publisher) ..."
    (cd "$src" && run cmake --preset linux-release -DTARVEK_PUBLISH_STANDALONE=ON \
            -DTARVEK_BUILD_BENCHMARKS=OFF &&
        run cmake --build --preset linux-release --target tarvek_publish)

    install -m 755 "$src/build/win32/launcher/TarvekLauncher.exe" "$into/TarvekLauncher.exe"
    install -m 755 "$src/build/win32/publisher/TarvekPublish.exe" "$into/TarvekPublish.exe"
    install -m 755 "$src/build/linux-release/publisher/TarvekPublish.exe" "$into/TarvekPublish"
    check_windows "$into/TarvekLauncher.exe"
    check_windows "$into/TarvekPublish.exe"
    check_linux "$into/TarvekPublish"
    (cd "$into" && sha256sum TarvekLauncher.exe TarvekPublish TarvekPublish.exe >SHA256SUMS)
    chmod 644 "$into/SHA256SUMS"
}

if [ $check -eq 1 ]; then
    # Two builds whose every path differs, even in length.
    build_release "$work/first" "$work/first/release"
    build_release "$work/second-build" "$work/second-build/release"
    differ=()
    for name in "${artefacts[@]}"; do
        a=$work/first/release/$name b=$work/second-build/release/$name
        if ! cmp -s "$a" "$b"; then
            differ+=("$name")
            where=$(cmp "$a" "$b" 2>&1 | sed -n 's/.* differ: \(byte\|char\) \([0-9]*\).*/from byte \2 on/p; s/.*EOF on .*/in length/p')
            echo "release: $name differs between the two builds ${where:-}" >&2
        fi
    done
    if [ ${#differ[@]} -gt 0 ]; then
        # Both builds stay for a look at what differs.
        trap - EXIT
        echo "release: NOT REPRODUCIBLE: ${#differ[@]} of ${#artefacts[@]} artefacts of ${commit:0:12} differ: ${differ[*]}" >&2
        echo "release: the two builds are kept in $work/first and $work/second-build" >&2
        exit 1
    fi
    sed 's/^/  /' "$work/first/release/SHA256SUMS"
    say "REPRODUCIBLE: two builds of ${commit:0:12} in different directories gave ${#artefacts[@]} byte-identical artefacts"
    exit 0
fi

build_release "$work/build" "$work/release"

# Swap the finished release in: a rename on the output's own file system.
mkdir -p "$(dirname "$output")"
staging=$(mktemp -d "$(dirname "$output")/.release-staging.XXXXXX")
cp -p "$work/release"/* "$staging/"
chmod 755 "$staging"
if [ -e "$output" ]; then
    old="$staging.old"
    mv "$output" "$old"
    mv "$staging" "$output"
    rm -rf "$old"
else
    mv "$staging" "$output"
fi
staging=
sed 's/^/  /' "$output/SHA256SUMS"
say "release of ${commit:0:12} in $output"

#!/usr/bin/env bash
# Build static zlib, minizip, nghttp2, libcurl (Schannel, HTTP/2), libsodium,
# libzstd and libdeflate for one MinGW target from Debian's source packages, and cache
# the result outside the repository.
#
# Usage: scripts/build-mingw-deps.sh <i686-w64-mingw32|x86_64-w64-mingw32>
#
# Result (printed on the last line):
#   ${TARVEK_CACHE_DIR:-/var/cache/tarvek-launcher}/mingw-deps/<triplet>/
#     include/{zlib.h,zconf.h}  include/minizip/*.h  include/curl/*.h
#     include/nghttp2/*.h  include/sodium.h  include/sodium/*.h
#     include/{zstd.h,zstd_errors.h}  include/libdeflate.h
#     lib/{libz.a,libminizip.a,libnghttp2.a,libcurl.a,libsodium.a,libzstd.a,libdeflate.a}
#     .stamp    line 1: cache key; line 2: versions actually built. Written last.
#
# Consumers link statically: define CURL_STATICLIB and SODIUM_STATIC (else the
# headers ask for __imp_* DLL imports) and link, in this order (curl needs
# nghttp2 and zlib, minizip needs zlib):
#   -lcurl -lnghttp2 -lminizip -lz -lsodium -lzstd -ldeflate
#   -lws2_32 -lcrypt32 -lbcrypt -lsecur32 -lnormaliz -ladvapi32
# ws2_32, crypt32 and bcrypt are what this curl really imports; secur32 and
# normaliz are harmless extras. libsodium needs only advapi32 (RtlGenRandom,
# exported as SystemFunction036) beside kernel32 and the C runtime. No
# -lpthread: curl and libsodium use Win32 threads and locks here, and libzstd and
# libdeflate need only the C runtime.
#
# nghttp2 is its library only (no tools, no Python, no C++ parts), built with
# NGHTTP2_STATICLIB, as curl is compiled against it; nothing else includes it.
#
# libsodium is the full library (scrypt and the rest, not --enable-minimal).
# Debian's source has no generated configure, so it is made with autoreconf
# (autoconf, automake and libtool are installed when missing, like dpkg-dev).
#
# libzstd is compression and decompression only, built by its own lib/Makefile:
# single-threaded (no ZSTD_MULTITHREAD, which is the Makefile's default for the
# static library), no legacy formats, no dictionary builder (so no zdict.h), and
# no assembly: huf_decompress_amd64.S is written for ELF and the SysV ABI.
#
# libdeflate is its static library alone, built by its own Makefile (which names it
# libdeflatestatic.lib for MinGW; installed as libdeflate.a), without the gzip and
# zlib wrappers: the launcher inflates raw deflate data only.
#
# Cache key:
#   "zlib=<ver> nghttp2=<ver> curl=<ver> sodium=<ver> zstd=<ver> deflate=<ver>
#    cc=<gcc ver> script=<SCRIPT_VERSION>" (one line),
# where <ver> is the newest source version in apt's local package lists
# (`apt-cache showsrc`, no network needed). So:
#   - stamp matches the key          -> cache used, nothing is fetched;
#   - lists know a newer version     -> rebuild (once `apt-get update` has
#                                       brought in a new source version);
#   - no deb-src lists on this host  -> the stamp is trusted as long as the
#                                       compiler and script parts still match,
#                                       so an offline machine keeps working.
# If the newest source cannot be downloaded (some mirrors carry the binary
# packages of debian-security but not its sources), the next older version
# is built with a warning; line 2 of the stamp says what was really built.
set -euo pipefail

# Bump whenever the build recipe below changes, to invalidate old caches.
SCRIPT_VERSION=8

die() { echo "build-mingw-deps: error: $*" >&2; exit 1; }
say() { echo "build-mingw-deps: $*"; }

[[ $# -eq 1 ]] || die "usage: $0 <i686-w64-mingw32|x86_64-w64-mingw32>"
triplet=$1
case "$triplet" in
    i686-w64-mingw32|x86_64-w64-mingw32) ;;
    *) die "unsupported triplet '$triplet'" ;;
esac

# The -posix compilers match the thread model the launcher itself is built with.
cc="$triplet-gcc-posix"
command -v "$cc" >/dev/null || die "$cc not found (install gcc-mingw-w64-${triplet%%-*})"
cc_version=$("$cc" -dumpversion)

cache_root="${TARVEK_CACHE_DIR:-/var/cache/tarvek-launcher}/mingw-deps"
prefix="$cache_root/$triplet"
stamp="$prefix/.stamp"
deb_src_file=/etc/apt/sources.list.d/tarvek-deb-src.sources

# Source versions of a package known to apt's local lists, newest first.
source_versions() {
    local -a vs
    local i j t
    mapfile -t vs < <(apt-cache showsrc --only-source "$1" 2>/dev/null |
                      sed -n 's/^Version: //p' | sort -u)
    [[ ${#vs[@]} -gt 0 ]] || return 1
    # Insertion sort with dpkg's ordering (epochs, ~, +debNuM); lists are tiny.
    for ((i = 1; i < ${#vs[@]}; i++)); do
        for ((j = i; j > 0; j--)); do
            dpkg --compare-versions "${vs[j-1]}" lt "${vs[j]}" || break
            t=${vs[j]}; vs[j]=${vs[j-1]}; vs[j-1]=$t
        done
    done
    printf '%s\n' "${vs[@]}"
}

expected_key() {
    local zv nv cv sv zsv dv
    zv=$(source_versions zlib | sed -n 1p) && nv=$(source_versions nghttp2 | sed -n 1p) &&
        cv=$(source_versions curl | sed -n 1p) &&
        sv=$(source_versions libsodium | sed -n 1p) &&
        zsv=$(source_versions libzstd | sed -n 1p) &&
        dv=$(source_versions libdeflate | sed -n 1p) || return 1
    echo "zlib=$zv nghttp2=$nv curl=$cv sodium=$sv zstd=$zsv deflate=$dv cc=$cc_version script=$SCRIPT_VERSION"
}

cache_is_current() {
    [[ -f $stamp ]] || return 1
    local have want
    have=$(head -n1 "$stamp")
    if want=$(expected_key); then
        [[ $have == "$want" ]] && return 0
        # Said once, although the check repeats after taking the lock.
        [[ -n ${stale_reported:-} ]] || say "cache outdated: have '$have', want '$want'"
        stale_reported=1
        return 1
    fi
    # No deb-src lists here: trust the stamp unless compiler or recipe changed.
    [[ $have == *" cc=$cc_version script=$SCRIPT_VERSION" ]]
}

use_cache() {
    say "using cached build for $triplet ($(sed -n 's/^built: //p' "$stamp"))"
    echo "$prefix"
    exit 0
}

# Fast path, before any lock, root check or network access.
cache_is_current && use_cache

mkdir -p "$cache_root"
# Serialise builds of the same triplet; a second caller waits, then reuses.
exec 9>"$cache_root/.lock-$triplet"
flock 9
cache_is_current && use_cache

# Leftovers of a killed build (we hold the lock, so nobody else owns them).
rm -rf "$cache_root/.staging-$triplet".* "$cache_root/.old-$triplet".*

work=$(mktemp -d "${TMPDIR:-/tmp}/tarvek-mingw-deps.XXXXXX")
# Stage the install next to the final prefix so the last step is a rename on
# one filesystem; an interrupted build leaves no directory that looks complete.
staging=$(mktemp -d "$cache_root/.staging-$triplet.XXXXXX")
trap 'rm -rf "$work" "$staging"' EXIT
trap 'exit 130' INT TERM HUP
logs="$work/logs"
mkdir -p "$logs"

# Run a command with its output in a log file; show the tail if it fails.
run() {
    local name=$1; shift
    if ! "$@" >"$logs/$name.log" 2>&1; then
        echo "build-mingw-deps: '$name' failed, last lines of $logs/$name.log:" >&2
        tail -n 40 "$logs/$name.log" >&2
        exit 1
    fi
}

need_root() {
    [[ $EUID -eq 0 ]] || die "$1 needs root; run as root or prepare it by hand"
}

# deb-src stanzas mirroring every Debian 'deb' stanza of the deb822 sources.
debian_deb_src_stanzas() {
    awk '
        function flush(  i) {
            if (deb && debian) { for (i = 1; i <= n; i++) print line[i]; print "" }
            n = 0; deb = 0; debian = 0
        }
        /^[ \t]*$/ { flush(); next }
        /^#/       { next }
        {
            if ($1 == "Types:") {
                for (i = 2; i <= NF; i++) if ($i == "deb") deb = 1
                $0 = "Types: deb-src"
            }
            if ($1 == "URIs:" && $0 ~ /debian\.org/) debian = 1
            line[++n] = $0
        }
        END { flush() }
    ' /etc/apt/sources.list.d/*.sources 2>/dev/null
}

have_debian_deb_src() {
    [[ -f $deb_src_file ]] && return 0
    grep -rqsE '^(deb-src[[:space:]].*debian\.org|Types:.*deb-src)' \
        /etc/apt/sources.list /etc/apt/sources.list.d/
}

# The tools that unpack the sources and regenerate libsodium's configure.
prepare_tools() {
    local -a missing=()
    command -v dpkg-source >/dev/null || missing+=(dpkg-dev)
    command -v autoreconf >/dev/null || missing+=(autoconf)
    command -v automake >/dev/null || missing+=(automake)
    command -v libtoolize >/dev/null || missing+=(libtool)
    [[ ${#missing[@]} -eq 0 ]] && return 0
    need_root "installing ${missing[*]}"
    say "installing ${missing[*]}"
    run apt-install env DEBIAN_FRONTEND=noninteractive \
        apt-get install -y --no-install-recommends "${missing[@]}"
}

prepare_apt() {
    local updated=0
    if ! have_debian_deb_src; then
        need_root "adding a deb-src entry"
        local stanzas
        stanzas=$(debian_deb_src_stanzas)
        [[ -n $stanzas ]] || die "no Debian 'deb' stanza in /etc/apt/sources.list.d/*.sources to mirror"
        say "adding $deb_src_file"
        printf '# Added by scripts/build-mingw-deps.sh (tarvek launcher).\n%s\n' "$stanzas" >"$deb_src_file"
        run apt-update apt-get update
        updated=1
    fi
    # An entry without fetched lists (e.g. cleaned apt cache) needs one update.
    if ! expected_key >/dev/null && [[ $updated -eq 0 ]]; then
        need_root "apt-get update"
        run apt-update apt-get update
    fi
    expected_key >/dev/null || die "apt knows no source for zlib/nghttp2/curl/libsodium/libzstd/libdeflate; check the deb-src entry"
}

# Download and unpack the newest source of $1 that the mirror serves into
# $work/$1; sets ${1}_version to the version unpacked.
fetch_source() {
    local pkg=$1 dir="$work/src/$1" ver log dsc n=0
    while read -r ver; do
        n=$((n + 1)); log="apt-source-$pkg-$n"
        rm -rf "$dir"; mkdir -p "$dir"
        if (cd "$dir" && apt-get source --only-source --download-only "$pkg=$ver") \
                >"$logs/$log.log" 2>&1; then
            dsc=$(echo "$dir/${pkg}_"*.dsc)
            run "unpack-$pkg" dpkg-source -x "$dsc" "$work/$pkg"
            printf -v "${pkg}_version" '%s' "$ver"
            return 0
        fi
        echo "build-mingw-deps: warning: cannot download $pkg $ver source:" >&2
        grep -m1 '^E:' "$logs/$log.log" | sed 's/^/  /' >&2 || true
    done < <(source_versions "$pkg")
    die "no source version of $pkg could be downloaded (logs: $logs)"
}

# Compile C files from directory $2 into the static library $1 (in the staging
# lib dir). zlib and minizip are a handful of files each, so no build system.
static_lib() {
    local lib=$1 src=$2 obj="$work/obj-$1" f; shift 2
    mkdir -p "$obj" "$staging/lib"
    for f in "$@"; do
        run "$lib-$f" "$cc" -O2 "-ffile-prefix-map=$work=." -I"$staging/include" \
            -c "$src/$f.c" -o "$obj/$f.o"
    done
    run "$lib-ar" "$triplet-ar" rcsD "$staging/lib/$lib.a" "$obj"/*.o
}

build_zlib() {
    say "building zlib $zlib_version"
    # Debian's repacked zlib source drops win32/Makefile.gcc, and zlib's
    # configure refuses MinGW hosts, so compile the library files directly.
    install -d "$staging/include"
    install -m 644 "$work/zlib/zlib.h" "$work/zlib/zconf.h" "$staging/include/"
    static_lib libz "$work/zlib" adler32 compress crc32 deflate gzclose gzlib \
        gzread gzwrite infback inffast inflate inftrees trees uncompr zutil
}

build_minizip() {
    say "building minizip (zlib $zlib_version contrib)"
    local src="$work/zlib/contrib/minizip"
    # Debian's libminizip file set; iowin32 is its Windows-only part (the
    # Win32 file API, which also takes UTF-16 paths).
    static_lib libminizip "$src" ioapi mztools unzip zip iowin32
    # include/minizip/ matches Debian's libminizip-dev, so <minizip/unzip.h> works natively too.
    install -d "$staging/include/minizip"
    install -m 644 "$src"/{crypt,ioapi,iowin32,mztools,unzip,zip}.h "$staging/include/minizip/"
}

build_nghttp2() {
    say "building nghttp2 $nghttp2_version (library only)"
    local src="$work/nghttp2" build="$work/nghttp2-build"
    # Debian's source may lack a generated configure, as libsodium's does.
    [[ -x $src/configure ]] || run nghttp2-autoreconf autoreconf -fi "$src"
    mkdir -p "$build"
    # MinGW has both clock_gettime (winpthreads) and GetTickCount64, and 1.52 then
    # compiles a call to a function it left out: GetTickCount64 alone is what Windows has.
    (cd "$build" && run nghttp2-configure env PKG_CONFIG_LIBDIR= "$src/configure" \
        ac_cv_func_clock_gettime=no \
        --host="$triplet" CC="$cc" AR="$triplet-ar" RANLIB="$triplet-ranlib" \
        CFLAGS="-O2 -ffile-prefix-map=$work=." CPPFLAGS="-DNGHTTP2_STATICLIB" \
        --prefix="$staging" \
        --disable-shared --enable-static --enable-lib-only \
        --disable-python-bindings --without-libxml2 --without-jemalloc \
        --without-systemd --without-libev --without-libnghttp3 --without-libngtcp2 \
        --disable-dependency-tracking)
    run nghttp2-make make -C "$build/lib" -j"$(nproc)"
    run nghttp2-install make -C "$build/lib" install
}

build_curl() {
    say "building curl $curl_version (takes a few minutes)"
    local build="$work/curl-build"
    mkdir -p "$build"
    # curl 7.88 offers ALPN through Schannel (HAS_ALPN) only when built by MSVC 2013 or
    # later, for the SDK's declarations; MinGW-w64's headers have them all, and without
    # ALPN no server is ever asked for HTTP/2. (curl still leaves ALPN out under Wine,
    # where it finds wine_get_version in ntdll.)
    # HTTP and HTTPS via Schannel only, HTTP/2 through nghttp2 (ALPN); every other
    # optional library off so the result depends on nothing but zlib, nghttp2 and
    # Windows system DLLs. --disable-pthreads keeps
    # the threaded resolver on Win32 threads, so no winpthread is dragged in.
    # An empty PKG_CONFIG_LIBDIR stops <triplet>-pkg-config (mingw-w64-tools)
    # from offering libz-mingw-w64-dev's zlib instead of ours.
    (cd "$build" && run curl-configure env PKG_CONFIG_LIBDIR= "$work/curl/configure" \
        --host="$triplet" CC="$cc" AR="$triplet-ar" RANLIB="$triplet-ranlib" \
        RC="$triplet-windres" CFLAGS="-O2 -ffile-prefix-map=$work=." \
        CPPFLAGS="-DNGHTTP2_STATICLIB -DHAS_ALPN=1" \
        --prefix="$staging" \
        --disable-shared --enable-static \
        --with-schannel --with-zlib="$staging" --with-nghttp2="$staging" \
        --disable-pthreads \
        --without-libpsl --without-brotli --without-zstd --without-libidn2 \
        --without-libssh2 --without-librtmp --without-libgsasl \
        --disable-ldap --disable-ldaps --disable-ftp --disable-file --disable-dict \
        --disable-gopher --disable-imap --disable-pop3 --disable-smtp \
        --disable-rtsp --disable-telnet --disable-tftp --disable-mqtt --disable-smb \
        --disable-ntlm-wb --disable-manual \
        --disable-dependency-tracking)
    grep -qE '^ *HTTP2: +enabled' "$logs/curl-configure.log" ||
        die "curl was configured without HTTP/2: $(grep -E '^ *HTTP2:' "$logs/curl-configure.log")"
    run curl-make make -C "$build/lib" -j"$(nproc)"
    run curl-install-lib make -C "$build/lib" install
    run curl-install-include make -C "$build/include" install
}

build_sodium() {
    say "building libsodium $libsodium_version (takes a few minutes)"
    local src="$work/libsodium" build="$work/sodium-build"
    # Debian's libsodium source carries configure.ac only (its own build runs
    # dh_autoreconf). Not autogen.sh: that would download config.guess.
    run sodium-autoreconf autoreconf -fi "$src"
    mkdir -p "$build"
    # Built outside the source tree with an absolute configure path, so every
    # file name the objects record (assert's __FILE__) starts with $work.
    (cd "$build" && run sodium-configure "$src/configure" \
        --host="$triplet" CC="$cc" AR="$triplet-ar" RANLIB="$triplet-ranlib" \
        CFLAGS="-O2 -ffile-prefix-map=$work=." \
        --prefix="$staging" \
        --disable-shared --enable-static \
        --disable-dependency-tracking)
    run sodium-make make -C "$build/src/libsodium" -j"$(nproc)"
    run sodium-install make -C "$build/src/libsodium" install
}

build_zstd() {
    say "building libzstd $libzstd_version (library only)"
    local lib="$work/libzstd/lib"
    # CFLAGS on the command line replace the Makefile's -O3 and its warning flags;
    # the CPPFLAGS it adds itself stay (XXH_NAMESPACE keeps its xxhash symbols
    # apart from any other copy). ZSTD_NO_ASM gives -DZSTD_DISABLE_ASM.
    run zstd-make make -C "$lib" -j"$(nproc)" libzstd.a \
        CC="$cc" AR="$triplet-ar" CFLAGS="-O2 -ffile-prefix-map=$work=." \
        ZSTD_LEGACY_SUPPORT=0 ZSTD_LIB_DICTBUILDER=0 ZSTD_LIB_DEPRECATED=0 ZSTD_NO_ASM=1 V=1
    grep -q -- '-DZSTD_DISABLE_ASM' "$logs/zstd-make.log" ||
        die "libzstd was compiled without -DZSTD_DISABLE_ASM (see $logs/zstd-make.log)"
    install -d "$staging/include" "$staging/lib"
    install -m 644 "$lib/zstd.h" "$lib/zstd_errors.h" "$staging/include/"
    install -m 644 "$lib/libzstd.a" "$staging/lib/"
}

build_deflate() {
    say "building libdeflate $libdeflate_version (static library only)"
    local src="$work/libdeflate"
    run deflate-make make -C "$src" -j"$(nproc)" libdeflatestatic.lib \
        CC="$cc" AR="$triplet-ar" CFLAGS="-O2 -ffile-prefix-map=$work=." \
        DISABLE_GZIP=1 DISABLE_ZLIB=1 DISABLE_SHARED=1 V=1
    install -d "$staging/include" "$staging/lib"
    install -m 644 "$src/libdeflate.h" "$staging/include/"
    install -m 644 "$src/libdeflatestatic.lib" "$staging/lib/libdeflate.a"
}

prepare_tools
prepare_apt
key=$(expected_key)
# Set by fetch_source.
zlib_version='' nghttp2_version='' curl_version='' libsodium_version='' libzstd_version=''
libdeflate_version=''
say "fetching Debian sources of zlib, nghttp2, curl, libsodium, libzstd and libdeflate"
fetch_source zlib
fetch_source nghttp2
fetch_source curl
fetch_source libsodium
fetch_source libzstd
fetch_source libdeflate
build_zlib
build_minizip
build_nghttp2
build_curl
build_sodium
build_zstd
build_deflate
# libtool's .la files name the staging path, which is gone after the rename.
rm -f "$staging/lib/"*.la

built="zlib=$zlib_version nghttp2=$nghttp2_version curl=$curl_version sodium=$libsodium_version"
built+=" zstd=$libzstd_version deflate=$libdeflate_version"
printf '%s\nbuilt: %s\n' "$key" "$built" >"$staging/.stamp"
chmod 755 "$staging"

# Swap the finished tree in; an old prefix is renamed away first, since a
# directory cannot be renamed over a non-empty one.
if [[ -e $prefix ]]; then
    old="$cache_root/.old-$triplet.$$"
    mv "$prefix" "$old"
    mv "$staging" "$prefix"
    rm -rf "$old"
else
    mv "$staging" "$prefix"
fi
say "built $triplet ($built)"
echo "$prefix"

#!/usr/bin/env bash
# Installs everything a fresh Debian 12 machine needs to build and test the launcher:
# compilers for Linux and both Windows targets, Wine, Xvfb, GoogleTest, the libraries and
# the servers the tests talk to. Safe to run again: it installs only what is missing.
# Needs root (or sudo) when something is missing.
set -euo pipefail

packages=(
    # Build tools and the native toolchain.
    build-essential cmake ninja-build pkg-config git ca-certificates
    # The Windows toolchains and what runs their programs here.
    g++-mingw-w64-i686 g++-mingw-w64-x86-64 mingw-w64-tools wine64 xvfb xauth
    # Wine's own fonts: the title bar's buttons of the window tests' screenshots.
    fonts-wine
    # Tests and benchmarks: GoogleTest's sources are compiled with each toolchain.
    googletest libbenchmark-dev
    # The fuzzers (scripts/fuzz.sh): clang with its libFuzzer and sanitizer runtimes.
    clang libclang-rt-14-dev
    # Libraries of the native build.
    libcurl4-openssl-dev zlib1g-dev libminizip-dev libsodium-dev libzstd-dev libdeflate-dev
    # ISA-L: large items inflated with its x86-64 code (Debian has no i386 package; the
    # 32-bit builds inflate them with zlib).
    libisal-dev
    # Operators check signed releases with minisign; the tests check ours with it.
    minisign
    # The HTTP server the tests run on loopback, and source package tools.
    nginx-light openssl dpkg-dev
    # The proxy the proxy tests send their requests through.
    tinyproxy
    # Benchmarks: the command-line tools they measure against.
    curl xxhash bc libarchive-tools aria2 unzip iproute2 zstd zchunk
    # The 32-bit Linux build (preset linux32): -m32 compilers, and qemu-i386 to run its
    # programs (this kernel cannot execute 32-bit code).
    g++-multilib qemu-user
    # Its libraries: Debian's i386 packages, installed beside the native ones.
    libcurl4-openssl-dev:i386 zlib1g-dev:i386 libminizip-dev:i386 libsodium-dev:i386
    libzstd-dev:i386 libdeflate-dev:i386
)

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# The i386 packages need the architecture known to dpkg (apt-get update follows below when
# anything is missing).
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    as_root dpkg --add-architecture i386
fi

# A name without an architecture means the native one (or "all"): asked bare, dpkg-query
# answers for every architecture the package is installed for.
native_arch=$(dpkg --print-architecture)
missing=()
for package in "${packages[@]}"; do
    [[ $package == *:* ]] && wanted='[^ ]+' || wanted="($native_arch|all)"
    if ! dpkg-query -W -f='${Architecture} ${Status}\n' "$package" 2>/dev/null |
        grep -Eq "^$wanted install ok installed$"; then
        missing+=("$package")
    fi
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive \
        apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
echo "setup: all packages present"

# curl, zlib, minizip, libsodium and libzstd for the two Windows targets, from Debian's
# source packages (nothing is packaged for MinGW); cached outside the repository by source
# version.
here=$(dirname "$0")
for triplet in x86_64-w64-mingw32 i686-w64-mingw32; do
    as_root "$here/build-mingw-deps.sh" "$triplet" | tail -n 1
done

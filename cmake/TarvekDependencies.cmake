# The libraries the launcher links, as targets of our own names:
#   tarvek::curl, tarvek::zlib, tarvek::minizip, tarvek::sodium, tarvek::zstd, tarvek::deflate,
#   and on x86-64 Linux tarvek::isal
# Natively they are Debian's packages. For MinGW nothing is packaged: scripts/setup.sh
# builds static libraries from Debian's source packages into a cache per target triplet
# (scripts/build-mingw-deps.sh), which TARVEK_MINGW_DEPS names.
if(WIN32)
    set(TARVEK_MINGW_DEPS "/var/cache/tarvek-launcher/mingw-deps/${TARVEK_MINGW_TRIPLET}"
        CACHE PATH "Static curl, nghttp2, zlib, minizip, libsodium, libzstd and libdeflate built for this MinGW target")
    # A cache made by an older scripts/build-mingw-deps.sh lacks the libraries added since.
    foreach(file IN ITEMS libcurl.a libnghttp2.a libsodium.a libzstd.a libdeflate.a)
        if(NOT EXISTS "${TARVEK_MINGW_DEPS}/lib/${file}")
            message(FATAL_ERROR "No ${file} in ${TARVEK_MINGW_DEPS}/lib: run scripts/setup.sh")
        endif()
    endforeach()
    function(tarvek_static_library name file)
        add_library(${name} STATIC IMPORTED GLOBAL)
        set_target_properties(${name} PROPERTIES
            IMPORTED_LOCATION "${TARVEK_MINGW_DEPS}/lib/${file}"
            INTERFACE_INCLUDE_DIRECTORIES "${TARVEK_MINGW_DEPS}/include"
            INTERFACE_LINK_LIBRARIES "${ARGN}")
    endfunction()
    tarvek_static_library(tarvek::zlib libz.a)
    tarvek_static_library(tarvek::minizip libminizip.a tarvek::zlib)
    tarvek_static_library(tarvek::nghttp2 libnghttp2.a)
    tarvek_static_library(tarvek::curl libcurl.a
        tarvek::nghttp2 tarvek::zlib ws2_32 crypt32 bcrypt secur32 normaliz)
    set_property(TARGET tarvek::curl PROPERTY INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB)
    # advapi32: the random bytes come from RtlGenRandom (SystemFunction036).
    tarvek_static_library(tarvek::sodium libsodium.a advapi32)
    set_property(TARGET tarvek::sodium PROPERTY INTERFACE_COMPILE_DEFINITIONS SODIUM_STATIC)
    # Single-threaded, no assembly: it needs nothing beyond the C runtime.
    tarvek_static_library(tarvek::zstd libzstd.a)
    # Static (no LIBDEFLATE_DLL, so no DLL imports); the C runtime is all it needs.
    tarvek_static_library(tarvek::deflate libdeflate.a)
else()
    find_package(CURL REQUIRED)
    find_package(ZLIB REQUIRED)
    find_path(MINIZIP_INCLUDE_DIR minizip/unzip.h REQUIRED)
    find_library(MINIZIP_LIBRARY minizip REQUIRED)
    add_library(tarvek::curl ALIAS CURL::libcurl)
    add_library(tarvek::zlib ALIAS ZLIB::ZLIB)
    add_library(tarvek::minizip UNKNOWN IMPORTED GLOBAL)
    set_target_properties(tarvek::minizip PROPERTIES
        IMPORTED_LOCATION "${MINIZIP_LIBRARY}"
        INTERFACE_INCLUDE_DIRECTORIES "${MINIZIP_INCLUDE_DIR}"
        INTERFACE_LINK_LIBRARIES ZLIB::ZLIB)
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
    add_library(tarvek::sodium ALIAS PkgConfig::SODIUM)
    pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
    add_library(tarvek::zstd ALIAS PkgConfig::ZSTD)
    pkg_check_modules(DEFLATE REQUIRED IMPORTED_TARGET libdeflate)
    add_library(tarvek::deflate ALIAS PkgConfig::DEFLATE)
endif()

# Large items inflate as they stream through ISA-L where it has its x86-64 code (about
# twice zlib's speed), through zlib elsewhere: its portable C is no faster than zlib's.
# Debian packages it for amd64 and not for i386; it is not built for MinGW.
if(NOT WIN32 AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    pkg_check_modules(ISAL REQUIRED IMPORTED_TARGET libisal)
    add_library(tarvek::isal ALIAS PkgConfig::ISAL)
    set(TARVEK_STREAM_INFLATER isal)
else()
    set(TARVEK_STREAM_INFLATER zlib)
endif()

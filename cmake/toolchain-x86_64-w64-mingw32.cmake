# The same sources as a 64-bit Windows program: this is the build the tests run
# under Wine, because the kernels we test on cannot execute 32-bit code.
set(TARVEK_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)

# Debian's wine64 package keeps its loader off PATH.
find_program(TARVEK_WINE64 NAMES wine64 PATHS /usr/lib/wine /usr/lib64/wine NO_DEFAULT_PATH)
if(NOT TARVEK_WINE64)
    find_program(TARVEK_WINE64 NAMES wine64 wine)
endif()
if(TARVEK_WINE64)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${TARVEK_WINE64})
endif()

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
# Debian's Wine has no preloader to keep the low 2 GiB free for Windows, so the loader's
# heap lies wherever the kernel's randomization puts it, up to 1 GiB above the loader.
# About once in a thousand starts it covers 0x7ffe0000, where every Windows process has
# its shared user data, and Wine ends at once, silently ("failed to map the shared user
# data" is an error message WINEDEBUG=-all hides). Without randomization the heap starts
# right above the loader, far below that page.
find_program(TARVEK_SETARCH setarch)
if(TARVEK_WINE64)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${TARVEK_WINE64})
    if(TARVEK_SETARCH)
        execute_process(COMMAND ${TARVEK_SETARCH} x86_64 -R true
                        RESULT_VARIABLE fixed_layout_status OUTPUT_QUIET ERROR_QUIET)
        if(fixed_layout_status EQUAL 0)
            set(CMAKE_CROSSCOMPILING_EMULATOR ${TARVEK_SETARCH} x86_64 -R ${TARVEK_WINE64})
        endif()
    endif()
endif()

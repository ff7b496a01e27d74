# Compiler settings every first-party target of the project shares.
function(tarvek_target_defaults target)
    target_compile_features(${target} PUBLIC cxx_std_20)
    if(MSVC)
        target_compile_options(${target} PRIVATE /W4 /WX)
    else()
        target_compile_options(${target} PRIVATE
            -Wall -Wextra -Wpedantic -Werror
            -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual -Wcast-align
            -Wformat=2 -Wimplicit-fallthrough -Wmissing-declarations -Wundef)
        # GCC 12 reports std::string's own concatenations as overlapping copies when it
        # optimises (its bug 105329); the warning says nothing about our code there.
        if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
            target_compile_options(${target} PRIVATE -Wno-restrict)
        endif()
        tarvek_reproducible(${target})
    endif()
    if(WIN32)
        # Every platform call of the launcher uses the ANSI (Windows-1252) interfaces.
        target_compile_definitions(${target} PRIVATE WIN32_LEAN_AND_MEAN NOMINMAX
            _WIN32_WINNT=0x0601)
    endif()
endfunction()

# The same sources give the same bytes, wherever they are checked out and built
# (scripts/release.sh --check compares two such builds):
# - no build date or time in the code (-Wdate-time makes __DATE__ and __TIME__ errors);
# - in optimised builds, the source and build directories are written as "." and
#   "build" wherever the compiler would record a path (__FILE__, debug information);
#   Debug builds keep absolute paths for the debugger;
# - Windows executables carry no link time stamp, and the optimised ones are stripped.
function(tarvek_reproducible target)
    set(optimised $<CONFIG:Release,MinSizeRel>)
    set(c_or_cxx $<COMPILE_LANGUAGE:C,CXX>)
    # GCC tries the last matching map first, so the build directory wins when it lies
    # inside the source directory.
    target_compile_options(${target} PRIVATE
        $<${c_or_cxx}:-Wdate-time>
        $<$<AND:${optimised},${c_or_cxx}>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.>
        $<$<AND:${optimised},${c_or_cxx}>:-ffile-prefix-map=${PROJECT_BINARY_DIR}=build>)
    if(WIN32)
        target_link_options(${target} PRIVATE -Wl,--no-insert-timestamp $<${optimised}:-s>)
    endif()
endfunction()

# Archive members without time stamps or owners (GNU ar's D), whatever the default of
# the binutils at hand.
foreach(lang C CXX)
    set(CMAKE_${lang}_ARCHIVE_CREATE "<CMAKE_AR> qcD <TARGET> <LINK_FLAGS> <OBJECTS>")
    set(CMAKE_${lang}_ARCHIVE_APPEND "<CMAKE_AR> qD <TARGET> <LINK_FLAGS> <OBJECTS>")
    set(CMAKE_${lang}_ARCHIVE_FINISH "<CMAKE_RANLIB> -D <TARGET>")
endforeach()

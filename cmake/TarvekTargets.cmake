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
    endif()
    if(WIN32)
        # Every platform call of the launcher uses the ANSI (Windows-1252) interfaces.
        target_compile_definitions(${target} PRIVATE WIN32_LEAN_AND_MEAN NOMINMAX
            _WIN32_WINNT=0x0601)
    endif()
endfunction()

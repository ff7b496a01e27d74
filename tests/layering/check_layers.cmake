# Fails when a layer of the code includes a header of a layer above it. Run by ctest as
#   cmake -DSOURCE_DIR=<the repository> -P check_layers.cmake
#
# The layers, lowest first; each folder may include its own headers and those of the
# layers below it, never one above:
#
#   platform  the system calls, behind platform/platform.h
#   core      paths, well-known files, settings, processes, the command line
#   update    the update engine
#   ui        the launcher window's logic, free of any toolkit
#   views     the front ends that show the window
#   launcher  the application object and the executable's entry point
#
# The publisher stands beside the window's logic: it builds on the engine, and nothing of
# the product includes it.
cmake_minimum_required(VERSION 3.20)
if(NOT SOURCE_DIR)
    message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=<repository> -P check_layers.cmake")
endif()

set(layers platform core update ui views launcher publisher)
set(allowed_platform platform)
set(allowed_core platform core)
set(allowed_update platform core update)
set(allowed_ui platform core update ui)
set(allowed_views platform core update ui views)
set(allowed_launcher platform core update ui views launcher)
set(allowed_publisher platform core update publisher)

set(violations "")
set(files_read 0)
foreach(layer IN LISTS layers)
    file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}"
         "${SOURCE_DIR}/${layer}/*.h" "${SOURCE_DIR}/${layer}/*.cpp" "${SOURCE_DIR}/${layer}/*.inl")
    foreach(source IN LISTS sources)
        math(EXPR files_read "${files_read} + 1")
        file(STRINGS "${SOURCE_DIR}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
        foreach(line IN LISTS includes)
            if(NOT line MATCHES "\"([a-z0-9_]+)/")
                continue()
            endif()
            set(target "${CMAKE_MATCH_1}")
            if(target IN_LIST layers AND NOT target IN_LIST allowed_${layer})
                string(STRIP "${line}" line)
                string(APPEND violations "\n  ${source}: ${line}")
            endif()
        endforeach()
    endforeach()
endforeach()

if(files_read EQUAL 0)
    message(FATAL_ERROR "no source file found below ${SOURCE_DIR}")
endif()
if(violations)
    message(FATAL_ERROR "a layer includes a layer above it:${violations}")
endif()
message(STATUS "${files_read} files, every include within its layer or below")

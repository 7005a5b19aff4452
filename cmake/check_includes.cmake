# The include check: every #include "<folder>/..." of a source folder names its own folder or a
# folder below it in SOURCE_FOLDERS (cmake/layers.cmake), or is one of the INCLUDE_CROSSINGS.
# Run as: cmake -DSOURCE_DIR=<repository> -P cmake/check_includes.cmake
# Prints each include that crosses the order upward and fails when there is one.
cmake_minimum_required(VERSION 3.25)
if(NOT SOURCE_DIR)
    message(FATAL_ERROR "Give the repository: -DSOURCE_DIR=<directory>")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/layers.cmake)

# The folder of a path relative to the repository: the longest folder of SOURCE_FOLDERS that
# holds it (shell/model is part of shell, profile/passes a folder of its own).
function(folder_of path out)
    set(best "")
    foreach(f IN LISTS SOURCE_FOLDERS)
        string(LENGTH "${f}" n)
        string(LENGTH "${best}" m)
        if(path MATCHES "^${f}/" AND n GREATER m)
            set(best "${f}")
        endif()
    endforeach()
    set(${out} "${best}" PARENT_SCOPE)
endfunction()

set(rank 0)
foreach(f IN LISTS SOURCE_FOLDERS)
    set(rank_of_${f} ${rank})
    math(EXPR rank "${rank} + 1")
endforeach()

set(crossings 0)
set(files 0)
foreach(folder IN LISTS SOURCE_FOLDERS)
    file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${folder}/*.cpp
         ${SOURCE_DIR}/${folder}/*.hpp)
    foreach(src IN LISTS sources)
        folder_of("${src}" own)
        if(NOT own STREQUAL folder)
            continue() # a file of a deeper folder that has its own place in the order
        endif()
        math(EXPR files "${files} + 1")
        file(STRINGS ${SOURCE_DIR}/${src} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
        foreach(line IN LISTS lines)
            string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" header "${line}")
            folder_of("${header}" target)
            if(target STREQUAL "" OR NOT DEFINED rank_of_${target})
                continue() # a header beside the file, or not a source folder's
            endif()
            if(rank_of_${target} GREATER rank_of_${folder})
                if(NOT "${folder}:${header}" IN_LIST INCLUDE_CROSSINGS)
                    message("${src} includes ${header}: ${target}/ is above ${folder}/")
                    math(EXPR crossings "${crossings} + 1")
                endif()
            endif()
        endforeach()
    endforeach()
endforeach()

if(crossings GREATER 0)
    message(FATAL_ERROR "${crossings} includes cross the layer order upward")
endif()
message("${files} files of ${rank} folders include downward only")

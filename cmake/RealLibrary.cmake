# Helpers that build code depending on the real type once per width.
#
# Code that computes with `Real` is compiled twice: `<name>_r4` with 4-byte reals and
# `<name>_r8` with 8-byte reals. A folder declares it once:
#
#   add_real_library(xsection SOURCES a.cpp b.cpp REAL_DEPS shell DEPS runtime)
#
# REAL_DEPS are other real-dependent libraries (given by base name; the matching width is
# linked), DEPS are fixed-width libraries or imported targets linked to both variants.
#
# The libraries follow the layer order of cmake/layers.cmake: a library names only routines of
# its own and of the libraries it declares, all of them lower (a lower folder reaches a higher
# routine through the service table of shell/program_hooks.hpp). Each library links its
# declarations, and a program links the library of its entry, so the link line runs from the
# top down with no rescanned group. `make_engine_targets()` adds, once all folders are
# declared, `engine_r4` / `engine_r8` (every library of a width, for the tests) and one link
# check per library: the whole library linked with the libraries it declares and nothing else,
# so that a call to a routine of a higher folder fails the build.

set(REAL_WIDTHS 4 8)

function(_real_apply target width)
    target_compile_definitions(${target} PUBLIC REAL_BYTES=${width})
endfunction()

function(add_real_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;REAL_DEPS;DEPS" ${ARGN})
    foreach(w IN LISTS REAL_WIDTHS)
        set(t ${name}_r${w})
        add_library(${t} STATIC ${ARG_SOURCES})
        _real_apply(${t} ${w})
        target_include_directories(${t} PUBLIC ${PROJECT_SOURCE_DIR})
        foreach(d IN LISTS ARG_REAL_DEPS)
            target_link_libraries(${t} PUBLIC ${d}_r${w})
        endforeach()
        target_link_libraries(${t} PUBLIC ${ARG_DEPS})
        set_property(GLOBAL APPEND PROPERTY ENGINE_LIBS_${w} ${t})
    endforeach()
endfunction()

# A program of one real width, linked with the libraries of its entry (REAL_DEPS, given by base
# name) and what they declare.
function(add_real_program name width)
    cmake_parse_arguments(ARG "" "" "SOURCES;REAL_DEPS;DEPS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    foreach(d IN LISTS ARG_REAL_DEPS)
        target_link_libraries(${name} PRIVATE ${d}_r${width})
    endforeach()
    target_link_libraries(${name} PRIVATE ${ARG_DEPS})
    if(PROGRAM_STATIC_RUNTIME)
        target_link_options(${name} PRIVATE -static-libstdc++ -static-libgcc)
    endif()
endfunction()

# A fixed-width library: built once, never sees `Real`.
function(add_fixed_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    foreach(w IN LISTS REAL_WIDTHS)
        set_property(GLOBAL APPEND PROPERTY ENGINE_LIBS_${w} ${name})
    endforeach()
endfunction()

# engine_r4 / engine_r8: every library of one width, the highest first, so that each library
# comes before the ones it declares; and the link check of every library (8-byte width: the
# two widths declare the same libraries).
function(make_engine_targets)
    foreach(w IN LISTS REAL_WIDTHS)
        get_property(libs GLOBAL PROPERTY ENGINE_LIBS_${w})
        list(REVERSE libs)
        add_library(engine_r${w} INTERFACE)
        target_link_libraries(engine_r${w} INTERFACE ${libs})
        target_compile_definitions(engine_r${w} INTERFACE REAL_BYTES=${w})
        target_include_directories(engine_r${w} INTERFACE ${PROJECT_SOURCE_DIR})
        target_link_libraries(engine_r${w} INTERFACE Threads::Threads)
    endforeach()
    get_property(libs GLOBAL PROPERTY ENGINE_LIBS_8)
    foreach(lib IN LISTS libs)
        add_executable(link_check_${lib} ${PROJECT_SOURCE_DIR}/cmake/link_check_main.cpp)
        target_link_libraries(link_check_${lib} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${lib}>")
        set_target_properties(link_check_${lib} PROPERTIES RUNTIME_OUTPUT_DIRECTORY
                                                           ${PROJECT_BINARY_DIR}/link_check)
    endforeach()
endfunction()

# Every test program sets TEST_SOURCE_DIR to the source directory when run by hand.
set(TEST_SOURCE_DIR_SOURCE ${PROJECT_SOURCE_DIR}/tests/support/source_dir.cpp)
# The main of the tests of real-dependent code: the service table installed as a program
# installs it, then every test.
set(ENGINE_TEST_MAIN_SOURCE ${PROJECT_SOURCE_DIR}/tests/support/engine_test_main.cpp)

# Tests of real-dependent code: one GoogleTest program per width, both registered with CTest,
# each linked with the whole engine of its width.
function(add_real_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    foreach(w IN LISTS REAL_WIDTHS)
        set(t ${name}_r${w})
        add_executable(${t} ${ARG_SOURCES} ${TEST_SOURCE_DIR_SOURCE} ${ENGINE_TEST_MAIN_SOURCE})
        target_compile_definitions(${t} PRIVATE TEST_SOURCE_DIR_BUILT="${PROJECT_SOURCE_DIR}")
        target_link_libraries(${t} PRIVATE engine_r${w} ${ARG_DEPS} GTest::gtest)
        gtest_discover_tests(${t} DISCOVERY_MODE PRE_TEST TEST_PREFIX "r${w}."
                             WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
                             PROPERTIES ENVIRONMENT "TEST_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
    endforeach()
endfunction()

# Tests of fixed-width code: one GoogleTest program.
function(add_fixed_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES} ${TEST_SOURCE_DIR_SOURCE})
    target_compile_definitions(${name} PRIVATE TEST_SOURCE_DIR_BUILT="${PROJECT_SOURCE_DIR}")
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
                         WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
                         PROPERTIES ENVIRONMENT "TEST_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()

# The HDF5 C library as one target, `hdf5_c`, for every program and test that writes or reads
# HDF5 files.
#
# The static library is preferred where the system has one. The shared one brings some 30 further
# shared libraries (the network and cryptography libraries of remote-file drivers no program
# here uses), and loading and relocating them costs every run of every program about 6 ms
# before main, a fixed cost a short steady run feels. Linked statically, only the objects used
# come in, and they need the compression libraries only. HDF5_STATIC=OFF keeps the shared one.
find_package(HDF5 REQUIRED COMPONENTS C)
option(HDF5_STATIC "Link the HDF5 library statically where the system has it" ON)

add_library(hdf5_c INTERFACE)
target_include_directories(hdf5_c SYSTEM INTERFACE ${HDF5_C_INCLUDE_DIRS})
set(hdf5_static_found OFF)
if(HDF5_STATIC AND HDF5_C_LIBRARY_hdf5)
    get_filename_component(hdf5_dir "${HDF5_C_LIBRARY_hdf5}" DIRECTORY)
    get_filename_component(hdf5_name "${HDF5_C_LIBRARY_hdf5}" NAME_WE)
    find_file(HDF5_STATIC_LIBRARY ${hdf5_name}.a PATHS ${hdf5_dir} NO_DEFAULT_PATH)
    find_library(HDF5_SZ_LIBRARY sz)
    find_package(ZLIB)
    # The compression libraries' archives too where the system has them: each shared library
    # a program loads costs every run its loading and relocation before main.
    find_library(HDF5_SZ_STATIC NAMES libsz.a)
    find_library(HDF5_AEC_STATIC NAMES libaec.a)
    find_library(HDF5_Z_STATIC NAMES libz.a)
    if(HDF5_STATIC_LIBRARY AND HDF5_SZ_STATIC AND HDF5_AEC_STATIC AND HDF5_Z_STATIC)
        target_link_libraries(hdf5_c INTERFACE ${HDF5_STATIC_LIBRARY} ${HDF5_SZ_STATIC}
                                               ${HDF5_AEC_STATIC} ${HDF5_Z_STATIC}
                                               Threads::Threads ${CMAKE_DL_LIBS} m)
        set(hdf5_static_found ON)
    elseif(HDF5_STATIC_LIBRARY AND HDF5_SZ_LIBRARY AND ZLIB_FOUND)
        target_link_libraries(hdf5_c INTERFACE ${HDF5_STATIC_LIBRARY} ${HDF5_SZ_LIBRARY}
                                               ZLIB::ZLIB Threads::Threads ${CMAKE_DL_LIBS} m)
        set(hdf5_static_found ON)
    endif()
endif()
if(NOT hdf5_static_found)
    if(TARGET hdf5::hdf5)
        target_link_libraries(hdf5_c INTERFACE hdf5::hdf5)
    else()
        target_link_libraries(hdf5_c INTERFACE ${HDF5_C_LIBRARIES})
    endif()
endif()
message(STATUS "HDF5 linked statically: ${hdf5_static_found}")

# The layer order of the source folders, from the bottom up. A folder may include headers of
# its own folder and of the folders before it in this list, never of one after it. The build
# adds the folders in this order and the include check of the test suite holds every #include
# of a source folder to it.
set(SOURCE_FOLDERS
    runtime platform tovlib shell tablefile output input xsection results profile bridge culvert
    structures sediment profile/passes steady unsteady/model unsteady/solver unsteady/results
    unsteady/run fendle ombrel)

# The sanctioned crossings: "<folder>:<header>" would let the files of <folder> include <header>
# of a higher folder. There are none: a lower folder calls a higher routine through the service
# table of shell/program_hooks.hpp, which each program fills at its start.
set(INCLUDE_CROSSINGS)

# The layer order of the source folders, from the bottom up. A folder may include headers of
# its own folder and of the folders before it in this list, never of one after it. The build
# adds the folders in this order and the include check of the test suite holds every #include
# of a source folder to it.
set(SOURCE_FOLDERS
    runtime platform tovlib shell tablefile input xsection results output profile bridge culvert
    structures sediment profile/passes steady unsteady/model unsteady/solver unsteady/results
    unsteady/run fendle ombrel)

# The sanctioned crossings: "<folder>:<header>" lets the files of <folder> include <header> of a
# higher folder. Each is a service a lower layer calls up through; docs/architecture.md says why.
set(INCLUDE_CROSSINGS
    # the model getters compute a section's properties while they copy it out of the store
    shell:xsection/section_services.hpp
    # the getters take the openings of a gate group from its rule table
    shell:structures/gate_operation.hpp
    # the section build raises the ground line to the encroachment blocks
    shell:profile/encroachment.hpp
    # the ice jam reads back the friction slope of the step the results file holds
    xsection:results/read_back.hpp
    # the movable-bed analysis runs the profile loop at every time step
    sediment:profile/passes/profile.hpp)

# Windows: the program as a GUI-subsystem executable (no console window next
# to it) and the command-line updater as a console program, each with the
# icon, version information and application manifest, stripped in release
# builds, and a zip of what a user needs: cd build-win && cpack
enable_language(RC)
set(VELMORA_RESOURCES "${CMAKE_CURRENT_SOURCE_DIR}/resources")
set(VELMORA_MANIFEST "${CMAKE_CURRENT_BINARY_DIR}/velmora-updater.manifest")
configure_file(resources/windows/velmora-updater.manifest.in "${VELMORA_MANIFEST}" @ONLY)

# velmora_windows_resources(<target> <description>): the resources of one program.
function(velmora_windows_resources target description)
    set(VELMORA_RC_NAME ${target})
    set(VELMORA_RC_DESCRIPTION "${description}")
    configure_file(resources/windows/velmora-updater.rc.in
                   "${CMAKE_CURRENT_BINARY_DIR}/${target}.rc" @ONLY)
    target_sources(${target} PRIVATE "${CMAKE_CURRENT_BINARY_DIR}/${target}.rc")
    target_link_options(${target} PRIVATE $<$<CONFIG:Release,MinSizeRel>:-s>)
endfunction()

velmora_windows_resources(velmora-updater "Velmora Firmware Updater")
set_target_properties(velmora-updater PROPERTIES WIN32_EXECUTABLE ON)
install(TARGETS velmora-updater RUNTIME DESTINATION .)

# The command-line updater, where this tree has it: a console program (no
# WIN32_EXECUTABLE), so that a command prompt shows its output and waits for it.
if(TARGET velmora-updater-cli)
    velmora_windows_resources(velmora-updater-cli "Velmora Firmware Updater (command line)")
    install(TARGETS velmora-updater-cli RUNTIME DESTINATION .)
endif()

install(FILES LICENSE resources/windows/README.txt resources/icons/velmora-updater.ico
        DESTINATION .)
# What the command line's help and README.txt send readers to.
install(FILES docs/JSON.md docs/TRACE.md DESTINATION docs)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME velmora-updater)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Velmora")
set(CPACK_SYSTEM_NAME windows-x64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)

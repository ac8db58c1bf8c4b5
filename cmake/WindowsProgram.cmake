# Windows: the program as a GUI-subsystem executable (no console window next
# to it) with its icon, version information and application manifest, stripped
# in release builds, and a zip of what a user needs: cd build-win && cpack
enable_language(RC)
set(VELMORA_RESOURCES "${CMAKE_CURRENT_SOURCE_DIR}/resources")
set(VELMORA_MANIFEST "${CMAKE_CURRENT_BINARY_DIR}/velmora-updater.manifest")
configure_file(resources/windows/velmora-updater.manifest.in "${VELMORA_MANIFEST}" @ONLY)
configure_file(resources/windows/velmora-updater.rc.in
               "${CMAKE_CURRENT_BINARY_DIR}/velmora-updater.rc" @ONLY)
target_sources(velmora-updater PRIVATE "${CMAKE_CURRENT_BINARY_DIR}/velmora-updater.rc")
set_target_properties(velmora-updater PROPERTIES WIN32_EXECUTABLE ON)
target_link_options(velmora-updater PRIVATE $<$<CONFIG:Release,MinSizeRel>:-s>)

install(TARGETS velmora-updater RUNTIME DESTINATION .)
install(FILES LICENSE resources/windows/README.txt resources/icons/velmora-updater.ico
        DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME velmora-updater)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Velmora")
set(CPACK_SYSTEM_NAME windows-x64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)

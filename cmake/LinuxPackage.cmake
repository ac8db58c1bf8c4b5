# Installs the programs, their manual pages, the desktop entry, the icons and
# the package's copyright and changelog, and packs them as a Debian package
# (cd build && cpack -G DEB; scripts/test checks it with lintian).
include(GNUInstallDirs)
install(TARGETS velmora-updater RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The command-line updater, on the same code, where this tree has it.
if(TARGET velmora-updater-cli)
    install(TARGETS velmora-updater-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    # Its bash completion, found by bash-completion when the command is first completed.
    install(FILES resources/completion/velmora-updater-cli DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
endif()
# The desktop entry starts the launcher, which gives the program its own working folder.
install(PROGRAMS resources/velmora-updater-launch DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES resources/velmora-updater.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size 16 32 48 256)
    install(FILES resources/icons/velmora-updater-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME velmora-updater.png)
endforeach()

# The changelog's latest entry names the version being packaged. Its version
# has no Debian revision (the package is built here, not from a separate
# packaging of ours), so Debian calls the package native and its changelog
# is changelog.gz.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS resources/debian/changelog)
file(STRINGS resources/debian/changelog VELMORA_CHANGELOG_TOP LIMIT_COUNT 1)
if(NOT VELMORA_CHANGELOG_TOP MATCHES "^velmora-updater \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "resources/debian/changelog begins with \"${VELMORA_CHANGELOG_TOP}\": "
                        "its latest entry must be \"velmora-updater (${PROJECT_VERSION}) ...\"")
endif()

# Manual pages and the changelog are installed compressed with gzip -9n: the
# most compression, and no name or time stamp in the file, so that the same
# sources give the same package.
find_program(VELMORA_GZIP gzip REQUIRED)
set(VELMORA_DOCS "${CMAKE_CURRENT_BINARY_DIR}/package-docs")
set(VELMORA_DOC_OUTPUTS)
# velmora_gzip(<source> <name in the build's package-docs folder>)
function(velmora_gzip source name)
    add_custom_command(OUTPUT "${VELMORA_DOCS}/${name}.gz"
        COMMAND ${CMAKE_COMMAND} -E copy "${source}" "${VELMORA_DOCS}/${name}"
        COMMAND "${VELMORA_GZIP}" -9nf "${VELMORA_DOCS}/${name}"
        DEPENDS "${source}"
        COMMENT "Compressing ${name}"
        VERBATIM)
    set(VELMORA_DOC_OUTPUTS ${VELMORA_DOC_OUTPUTS} "${VELMORA_DOCS}/${name}.gz" PARENT_SCOPE)
endfunction()

set(VELMORA_MAN_PAGES velmora-updater velmora-updater-launch)
if(TARGET velmora-updater-cli)
    list(APPEND VELMORA_MAN_PAGES velmora-updater-cli)
endif()
foreach(page IN LISTS VELMORA_MAN_PAGES)
    configure_file(resources/man/${page}.1.in "${VELMORA_DOCS}/man/${page}.1" @ONLY)
    velmora_gzip("${VELMORA_DOCS}/man/${page}.1" ${page}.1)
endforeach()
velmora_gzip("${CMAKE_CURRENT_SOURCE_DIR}/resources/debian/changelog" changelog)
# What the manual pages send readers to: the command line's JSON lines and the trace's format.
velmora_gzip("${CMAKE_CURRENT_SOURCE_DIR}/docs/JSON.md" JSON.md)
velmora_gzip("${CMAKE_CURRENT_SOURCE_DIR}/docs/TRACE.md" TRACE.md)
add_custom_target(velmora-package-docs ALL DEPENDS ${VELMORA_DOC_OUTPUTS})

foreach(page IN LISTS VELMORA_MAN_PAGES)
    install(FILES "${VELMORA_DOCS}/${page}.1.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
# The package's name, not the CMake project's (CMAKE_INSTALL_DOCDIR).
set(VELMORA_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/velmora-updater)
install(FILES resources/debian/copyright "${VELMORA_DOCS}/changelog.gz" "${VELMORA_DOCS}/JSON.md.gz"
              "${VELMORA_DOCS}/TRACE.md.gz" DESTINATION ${VELMORA_DOC_DIR})

# A Debian package of what `cmake --install` installs: cd build && cpack -G DEB
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmora-updater)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Velmora")
set(CPACK_PACKAGE_CONTACT "Velmora updater maintainers <updater@velmora.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Firmware updater for Velmora electronic drum modules")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Updates the firmware of Velmora drum modules (QM and Vexar models) over USB
MIDI: it finds the module, uploads its flash driver, shows the installed
versions, checks the chosen firmware image and writes, reads back and
compares the module's flash block by block.")
if(TARGET velmora-updater-cli)
    string(APPEND CPACK_DEBIAN_PACKAGE_DESCRIPTION "
.
velmora-updater does it in a window; velmora-updater-cli does the same from
the command line, for terminals and scripts.")
endif()
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# JUCE finds its fonts through fontconfig's configuration file; the libraries come from dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fontconfig-config, fonts-dejavu-core")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Folders the package makes are 0755 whatever the umask of the build.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)

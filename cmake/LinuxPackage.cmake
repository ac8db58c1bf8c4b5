# Installs the program, its desktop entry and its icons, and packs them as a
# Debian package (cd build && cpack -G DEB).
include(GNUInstallDirs)
install(TARGETS velmora-updater RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The desktop entry starts the launcher, which gives the program its own working folder.
install(PROGRAMS resources/velmora-updater-launch DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES resources/velmora-updater.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size 16 32 48 256)
    install(FILES resources/icons/velmora-updater-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME velmora-updater.png)
endforeach()

# A Debian package of what `cmake --install` installs (the program, its desktop
# entry and its icons): cd build && cpack -G DEB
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
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# JUCE finds its fonts through fontconfig's configuration file; the libraries come from dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fontconfig-config, fonts-dejavu-core")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)

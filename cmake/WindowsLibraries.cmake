# Windows: what the JUCE libraries need beside the system's own libraries.
#
# Debian's JUCE has its bundled image libraries removed, and Debian ships no
# MinGW build of libpng or libjpeg: scripts/install-deps-windows builds both
# from Debian's sources into <build folder>/deps. zlib is Debian's MinGW one.
set(VELMORA_WINDOWS_DEPS "${CMAKE_BINARY_DIR}/deps" CACHE PATH
    "folder holding the cross-built libpng and libjpeg (include/, lib/)")
list(APPEND CMAKE_FIND_ROOT_PATH "${VELMORA_WINDOWS_DEPS}")

find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
target_link_libraries(velmora_juce_core PUBLIC ZLIB::ZLIB)
if(TARGET velmora_juce_gui)
    target_link_libraries(velmora_juce_gui PUBLIC PNG::PNG JPEG::JPEG)
endif()

# MIDI through winmm, the Windows MIDI interface every USB MIDI driver serves
# (the WinRT one is not built with MinGW).
target_compile_definitions(velmora_juce_link PUBLIC JUCE_USE_WINRT_MIDI=0)

# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (the posix-thread
# flavour: std::thread and std::mutex need it).
#
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#
# scripts/install-deps-windows installs the compilers and builds libpng and
# libjpeg-turbo into <build folder>/deps; the project adds that folder to the
# search roots itself (VELMORA_WINDOWS_DEPS).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VELMORA_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VELMORA_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELMORA_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${VELMORA_MINGW}-windres)
set(CMAKE_AR /usr/bin/${VELMORA_MINGW}-ar CACHE FILEPATH "archiver for the target")
set(CMAKE_RANLIB /usr/bin/${VELMORA_MINGW}-ranlib CACHE FILEPATH "ranlib for the target")
set(CMAKE_STRIP /usr/bin/${VELMORA_MINGW}-strip CACHE FILEPATH "strip for the target")

# Headers and libraries come from MinGW's own tree (and the folders the
# project appends); programs such as juceaide run on the build machine.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${VELMORA_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# BOTH: Debian's JUCE CMake package lives on the build machine, in its
# multiarch folder, which a cross build does not search by itself.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
file(GLOB VELMORA_JUCE_DIRS /usr/lib/*/cmake/JUCE-*)
if(VELMORA_JUCE_DIRS AND NOT JUCE_DIR)
    list(GET VELMORA_JUCE_DIRS 0 VELMORA_JUCE_DIR)
    set(JUCE_DIR "${VELMORA_JUCE_DIR}" CACHE PATH "Debian's JUCE CMake package")
endif()

set(ZLIB_USE_STATIC_LIBS ON)

# Everything static: the programs need no MinGW runtime DLL next to them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Target programs (the tests through CTest, try_run) run under wine.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)

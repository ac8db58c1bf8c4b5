# CLI11, the header-only library the command line is declared with
# (cli/CliDeclaration.h), as the target velmora_cli11.
#
# Linux: Debian's libcli11-dev, through its CMake package. A cross build
# (MinGW) takes the same headers from a folder of the build tree holding only
# a link to them: adding the build machine's /usr/include would bring its C
# library's headers in ahead of MinGW's.
add_library(velmora_cli11 INTERFACE)

if(CMAKE_CROSSCOMPILING)
    find_path(VELMORA_CLI11_HEADERS CLI/CLI.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH)
    if(NOT VELMORA_CLI11_HEADERS)
        message(FATAL_ERROR "CLI11 not found (Debian: apt-get install libcli11-dev)")
    endif()
    set(cli11_folder ${CMAKE_BINARY_DIR}/cli11-include)
    file(MAKE_DIRECTORY ${cli11_folder})
    file(CREATE_LINK ${VELMORA_CLI11_HEADERS}/CLI ${cli11_folder}/CLI SYMBOLIC)
    target_include_directories(velmora_cli11 SYSTEM INTERFACE ${cli11_folder})
else()
    find_package(CLI11 CONFIG REQUIRED)
    target_link_libraries(velmora_cli11 INTERFACE CLI11::CLI11)
endif()

# JUCE's modules, each compiled once, in three static libraries that follow
# our layers: the core and its cryptography (what the update logic may use:
# files, text, JSON, SHA-256), the link's modules (messages, timers and MIDI)
# and the window's modules (graphics and components). A library of ours links
# the JUCE library of its layer, so code that reached for a module above its
# layer would not link.
#
# JUCE's module targets are interface libraries whose sources are compiled
# into whoever links them, together with the modules they depend on. Linking
# them here would compile juce_core into every library; instead each library
# takes its modules' sources, definitions and system libraries, and gets the
# modules below it from the JUCE library it is given.

# velmora_add_juce_library(<target> [BELOW <library>] MODULES <module>...)
function(velmora_add_juce_library target)
    cmake_parse_arguments(ARG "" "BELOW" "MODULES" ${ARGN})
    add_library(${target} STATIC)
    foreach(module IN LISTS ARG_MODULES)
        get_target_property(sources juce::${module} INTERFACE_SOURCES)
        target_sources(${target} PRIVATE ${sources})
        target_include_directories(${target} PUBLIC $<TARGET_PROPERTY:juce::${module},INTERFACE_INCLUDE_DIRECTORIES>)
        target_compile_definitions(${target} PUBLIC $<TARGET_PROPERTY:juce::${module},INTERFACE_COMPILE_DEFINITIONS>)
        target_compile_options(${target} PUBLIC $<TARGET_PROPERTY:juce::${module},INTERFACE_COMPILE_OPTIONS>)
        # The system libraries the module asks for; other modules come from BELOW.
        get_target_property(libraries juce::${module} INTERFACE_LINK_LIBRARIES)
        if(libraries)
            list(FILTER libraries EXCLUDE REGEX "^(juce::)?juce_[a-z_]+$")
            list(FILTER libraries EXCLUDE REGEX "^juce::juce_(core|events|data_structures|graphics|gui_basics|audio_basics|audio_devices)$")
            target_link_libraries(${target} PUBLIC ${libraries})
        endif()
    endforeach()
    target_link_libraries(${target} PRIVATE juce::juce_recommended_config_flags)
    target_compile_options(${target} PRIVATE ${VELMORA_JUCE_OPTIONS})
    target_compile_definitions(${target}
        PUBLIC
            JUCE_MODAL_LOOPS_PERMITTED=1
            JUCE_WEB_BROWSER=0
            JUCE_USE_CURL=0
            JUCE_DISPLAY_SPLASH_SCREEN=0
            JUCE_REPORT_APP_USAGE=0
            JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1)
    if(ARG_BELOW)
        target_link_libraries(${target} PUBLIC ${ARG_BELOW})
    endif()
endfunction()

velmora_add_juce_library(velmora_juce_core MODULES juce_core juce_cryptography)
velmora_add_juce_library(velmora_juce_link BELOW velmora_juce_core
    MODULES juce_events juce_audio_basics juce_audio_devices)
if(VELMORA_BUILD_WINDOW)
    velmora_add_juce_library(velmora_juce_gui BELOW velmora_juce_link
        MODULES juce_data_structures juce_graphics juce_gui_basics)
endif()

# Debian's JUCE decodes images and fonts with the system's libraries and talks
# to ALSA; on Windows the image libraries are cross-built (WindowsLibraries).
if(WIN32)
    include(${CMAKE_CURRENT_LIST_DIR}/WindowsLibraries.cmake)
else()
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(VELMORA_ZLIB REQUIRED IMPORTED_TARGET zlib)
    pkg_check_modules(VELMORA_ALSA REQUIRED IMPORTED_TARGET alsa)
    if(VELMORA_BUILD_WINDOW)
        pkg_check_modules(VELMORA_GUI_LIBS REQUIRED IMPORTED_TARGET libpng libjpeg freetype2 fontconfig)
    endif()
    target_link_libraries(velmora_juce_core PUBLIC PkgConfig::VELMORA_ZLIB)
    target_link_libraries(velmora_juce_link PUBLIC PkgConfig::VELMORA_ALSA)
    if(VELMORA_BUILD_WINDOW)
        target_link_libraries(velmora_juce_gui PUBLIC PkgConfig::VELMORA_GUI_LIBS)
    endif()
endif()

# The fuzz targets' build, run by scripts/fuzz (make -f fuzz/Targets.mk):
#
#   make -f fuzz/Targets.mk -j2 SRC=<source tree> OUT=<folder> JUCE_OUT=<folder> \
#        INSTRUMENT="<compile flags>" LINK_INSTRUMENT="<link flags>" <target>...
#
# Each of our folders (update, platform, device, sim, session, cli) becomes a
# static library of all its sources, compiled with INSTRUMENT into OUT; a
# target links its own source with the libraries of the layers it needs, and
# the linker takes from them only the objects the target uses, so a new
# source file needs no entry here. JUCE's modules are compiled once into
# JUCE_OUT, without instrumentation, and shared by every build of the
# targets (the memory-checking one and the coverage one). Objects are rebuilt
# only when their source or a header they include changes, or the flags;
# a library loses the object of a source that is gone.

SRC ?= $(CURDIR)
JUCE_MODULES ?= /usr/share/juce/modules
OUT ?= $(SRC)/build-fuzz/asan
JUCE_OUT ?= $(SRC)/build-fuzz/juce
CXX := clang++
INSTRUMENT ?= -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
LINK_INSTRUMENT ?= -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined

# The definitions our libraries and JUCE's modules are compiled with in the
# ordinary build (release: JUCE's classes have the same shape on both sides).
JUCE_DEFINES := -DNDEBUG=1 -D_NDEBUG=1 -DLINUX=1 -DJUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1 \
    -DJUCE_MODAL_LOOPS_PERMITTED=1 -DJUCE_USE_CURL=0 -DJUCE_WEB_BROWSER=0 \
    -DJUCE_DISPLAY_SPLASH_SCREEN=0 -DJUCE_REPORT_APP_USAGE=0 -DJUCE_STANDALONE_APPLICATION=0 \
    -DJUCE_MODULE_AVAILABLE_juce_core=1 -DJUCE_MODULE_AVAILABLE_juce_cryptography=1 \
    -DJUCE_MODULE_AVAILABLE_juce_events=1 -DJUCE_MODULE_AVAILABLE_juce_audio_basics=1 \
    -DJUCE_MODULE_AVAILABLE_juce_audio_devices=1
CXXFLAGS := -std=c++17 -g -O1 $(JUCE_DEFINES) -I$(SRC) -I$(JUCE_MODULES)
SYSTEM_LIBS := -lasound -lz -ldl -lpthread -lrt

# The flags each build used, in a file that changes when they do: a build
# with other flags compiles (or links) everything again.
define remember
$(shell mkdir -p $(dir $(1)); printf '%s\n' '$(2)' | cmp -s - $(1) || printf '%s\n' '$(2)' > $(1))
endef
COMPILE_FLAGS_FILE := $(OUT)/compile-flags
LINK_FLAGS_FILE := $(OUT)/link-flags
JUCE_FLAGS_FILE := $(JUCE_OUT)/compile-flags
$(call remember,$(COMPILE_FLAGS_FILE),$(CXX) $(CXXFLAGS) $(INSTRUMENT))
$(call remember,$(LINK_FLAGS_FILE),$(CXX) $(LINK_INSTRUMENT) $(SYSTEM_LIBS))
$(call remember,$(JUCE_FLAGS_FILE),$(CXX) $(CXXFLAGS))

# JUCE's modules that our layers below the window use.
JUCE_MODULE_NAMES := juce_core juce_cryptography juce_events juce_audio_basics juce_audio_devices
JUCE_OBJECTS := $(JUCE_MODULE_NAMES:%=$(JUCE_OUT)/%.o)
JUCE_LIBRARY := $(JUCE_OUT)/libjuce.a

define juce_module
$(JUCE_OUT)/$(1).o: $(JUCE_MODULES)/$(1)/$(1).cpp $(JUCE_FLAGS_FILE)
	@mkdir -p $$(@D)
	@echo "  compiling JUCE's $(1)"
	@$(CXX) $(CXXFLAGS) -MMD -MP -c $$< -o $$@
endef
$(foreach m,$(JUCE_MODULE_NAMES),$(eval $(call juce_module,$(m))))

$(JUCE_LIBRARY): $(JUCE_OBJECTS)
	@rm -f $@
	@ar rcs $@ $^

# Our layers, one library each. The programs' entry points stay out.
LAYERS := update platform device sim session cli
ENTRY_POINTS := $(SRC)/cli/Main.cpp
define layer
$(1)_OBJECTS := $$(patsubst $(SRC)/%.cpp,$(OUT)/obj/%.o,$$(filter-out $(ENTRY_POINTS),$$(wildcard $(SRC)/$(1)/*.cpp)))
$$(call remember,$(OUT)/lib/lib$(1).members,$$($(1)_OBJECTS))
$(OUT)/lib/lib$(1).a: $$($(1)_OBJECTS) $(OUT)/lib/lib$(1).members
	@mkdir -p $$(@D)
	@rm -f $$@
	@ar rcs $$@ $$($(1)_OBJECTS)
endef
$(foreach l,$(LAYERS),$(eval $(call layer,$(l))))

$(OUT)/obj/%.o: $(SRC)/%.cpp $(COMPILE_FLAGS_FILE)
	@mkdir -p $(@D)
	@echo "  compiling $*.cpp"
	@$(CXX) $(CXXFLAGS) $(INSTRUMENT) -MMD -MP -c $< -o $@

# fuzz_target(<target>, <source in fuzz/>, <layers, highest first>[, <more sources>])
define fuzz_target
$(1)_LIBRARIES := $$(foreach l,$(3),$(OUT)/lib/lib$$(l).a)
$(1)_OBJECTS := $(OUT)/obj/fuzz/$(2:.cpp=.o) $$(patsubst %.cpp,$(OUT)/obj/%.o,$(4))
$(OUT)/$(1): $$($(1)_OBJECTS) $$($(1)_LIBRARIES) $(JUCE_LIBRARY) $(LINK_FLAGS_FILE)
	@echo "  linking $(1)"
	@$(CXX) $(LINK_INSTRUMENT) $$($(1)_OBJECTS) -Wl,--start-group $$($(1)_LIBRARIES) $(JUCE_LIBRARY) -Wl,--end-group $(SYSTEM_LIBS) -o $$@
.PHONY: $(1)
$(1): $(OUT)/$(1)
endef

$(eval $(call fuzz_target,fuzz-sysex,FuzzSysexCodec.cpp,device platform update))
$(eval $(call fuzz_target,fuzz-midi-stream,FuzzMidiStreamParser.cpp,device platform update))
$(eval $(call fuzz_target,fuzz-update-files,FuzzUpdateFiles.cpp,update platform))
$(eval $(call fuzz_target,fuzz-job-planning,FuzzJobPlanning.cpp,update platform))
$(eval $(call fuzz_target,fuzz-device-link,FuzzDeviceLink.cpp,device platform update))
$(eval $(call fuzz_target,fuzz-cli-options,FuzzCliOptions.cpp,cli session device platform update))
$(eval $(call fuzz_target,fuzz-history,FuzzHistory.cpp,update platform))
$(eval $(call fuzz_target,fuzz-midi-trace,FuzzMidiTrace.cpp,device platform update))
$(eval $(call fuzz_target,fuzz-json-lines,FuzzJsonLines.cpp,cli session device platform update,tests/cli/StrictJson.cpp))

-include $(shell find $(OUT) $(JUCE_OUT) -name '*.d' 2>/dev/null)

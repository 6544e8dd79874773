# Pelkor OS. `make run` builds and boots the ISO in QEMU; `make test` runs the
# host tests and then the emulator tests. Both install missing packages first.
# `make help` lists every target and every variable, one line each.
BUILD   ?= build
JOBS    ?= $(shell nproc)
PACKAGES = g++-multilib cmake ninja-build libgtest-dev libpng-dev:i386 zlib1g-dev:i386 python3 \
           qemu-system-x86 grub-pc-bin grub-common xorriso mtools dosfstools fdisk gdisk grub-efi-amd64-bin grub-efi-ia32-bin \
           ovmf ovmf-ia32
CMAKE_CONFIG = $(BUILD)/build.ninja

.PHONY: all help deps build run test host-test pc-test bench font pictures fuzz fuzz-build soak clean

all: build

# One line per target and per variable; tests/pc/test_run.py checks that none
# is missing.
help:
	@echo "make [TARGET] [VARIABLE=value ...]"
	@echo "Targets:"
	@printf "  %-24s %s\n" "all" "the default: the same as build"
	@printf "  %-24s %s\n" "build" "the kernel, the ISO ($(BUILD)/pelkor.iso), the host tests and tools, in BUILD"
	@printf "  %-24s %s\n" "run" "build, then boot the ISO in QEMU: a window if a display answers, else headless"
	@printf "  %-24s %s\n" "test" "host tests, shuffled, fuzz briefly, emulator tests, source-tree check; a summary"
	@printf "  %-24s %s\n" "host-test" "only the host tests (ctest -L host)"
	@printf "  %-24s %s\n" "pc-test" "only the emulator tests (ctest -L pc)"
	@printf "  %-24s %s\n" "bench" "the benchmarks: host ratios, then the emulator timings (several minutes)"
	@printf "  %-24s %s\n" "fuzz" "every libFuzzer target for FUZZ_SECONDS each"
	@printf "  %-24s %s\n" "fuzz-build" "build the libFuzzer targets (clang) in BUILD/fuzz"
	@printf "  %-24s %s\n" "soak" "SOAK_EVENTS random keys and mouse actions in the emulator, then a check"
	@printf "  %-24s %s\n" "pictures" "render every picture under docs/ again"
	@printf "  %-24s %s\n" "font" "regenerate gui/ui_font.cpp from DejaVu Sans Mono"
	@printf "  %-24s %s\n" "deps" "install the Debian packages the build needs (or print the command)"
	@printf "  %-24s %s\n" "clean" "remove BUILD"
	@printf "  %-24s %s\n" "help" "this list"
	@echo "Variables (now):"
	@printf "  %-24s %s\n" "BUILD=$(BUILD)" "the build directory"
	@printf "  %-24s %s\n" "JOBS=$(JOBS)" "parallel jobs for the build, ctest and the fuzzers (default: nproc)"
	@printf "  %-24s %s\n" "UEFI=$(UEFI)" "run: 0 the BIOS, 1 64-bit UEFI (OVMF), 32 32-bit UEFI"
	@printf "  %-24s %s\n" "SHELL=1" "run: GRUB stays in text mode, so the text shell (no framebuffer)"
	@printf "  %-24s %s\n" "MEM=$(MEM)" "run: the guest's memory in MiB"
	@printf "  %-24s %s\n" "SAVE=$(SAVE)" "run: 1 boots a USB stick image, $(BUILD)/stick.img, whose save volume is kept between runs"
	@printf "  %-24s %s\n" "FUZZ_SECONDS=$(FUZZ_SECONDS)" "fuzz: seconds per target"
	@printf "  %-24s %s\n" "FUZZ_SHORT_SECONDS=$(FUZZ_SHORT_SECONDS)" "test: seconds per fuzz target"
	@printf "  %-24s %s\n" "SOAK_SEED=$(SOAK_SEED)" "soak: the random seed; the same seed sends the same input again"
	@printf "  %-24s %s\n" "SOAK_EVENTS=$(SOAK_EVENTS)" "soak: how many keys and mouse actions"
	@echo "From the environment:"
	@printf "  %-24s %s\n" "DISPLAY, WAYLAND_DISPLAY" "run: the display for the window; without one, headless"
	@printf "  %-24s %s\n" "TZ" "run: the time zone of the guest's clock (the host's local time)"

deps:
	@tools/ensure-deps.sh $(PACKAGES)

$(CMAKE_CONFIG): CMakeLists.txt | deps
	cmake -S . -B $(BUILD) -G Ninja

build: deps $(CMAKE_CONFIG)
	cmake --build $(BUILD) -j $(JOBS)

# SHELL on the command line is the run option, not the shell make uses.
ifeq ($(origin SHELL),command line)
RUN_SHELL := $(SHELL)
override SHELL := /bin/sh
endif
MEM  ?= 2048
UEFI ?= 0
SAVE ?= 0
RUN_FIRMWARE = $(if $(filter 0,$(UEFI)),bios,$(if $(filter 32,$(UEFI)),uefi32,uefi))
# run.py installs QEMU's GTK front end (qemu-system-gui) only when a display
# answers; headless runs (and CI) do without it.
run: build
	PYTHONDONTWRITEBYTECODE=1 python3 tools/run.py --build $(BUILD) --memory $(MEM) --firmware $(RUN_FIRMWARE) \
	    $(if $(filter-out 0,$(RUN_SHELL)),--shell) $(if $(filter-out 0,$(SAVE)),--stick $(BUILD)/stick.img)

FUZZ_SHORT_SECONDS ?= 4
# Every phase runs even when one before it failed; the summary of all of them
# comes last and decides the exit status.
PHASE = tools/test-phase.sh $(BUILD)
# What the source tree looked like before a target's own work, to check that
# it ends the same (build/ and the build directory left out).
TREE = tools/tree-check.sh $(BUILD)
test: build fuzz-build
	@rm -f $(BUILD)/test-summary.txt
	@$(TREE) record test
	-@$(PHASE) host ctest --test-dir $(BUILD) -L host -j $(JOBS) --output-on-failure --timeout 600
	@# Once more, each program whole in one process and shuffled: a case that
	@# leans on state another left behind fails here (its shuffle seed is printed).
	-@$(PHASE) shuffled sh -c 's=0; for t in kernel gui engines fuzz platform; do \
	    $(BUILD)/test_$$t --gtest_shuffle --gtest_brief=1 || s=1; done; exit $$s'
	-@$(PHASE) fuzz tests/fuzz/run.sh $(BUILD)/fuzz $(FUZZ_SHORT_SECONDS) $(JOBS)
	-@$(PHASE) emulator ctest --test-dir $(BUILD) -L pc -j $(JOBS) --output-on-failure
	-@$(PHASE) tree $(TREE) compare test
	@$(PHASE) --summary

host-test: build
	ctest --test-dir $(BUILD) -L host -j $(JOBS) --output-on-failure

pc-test: build
	ctest --test-dir $(BUILD) -L pc -j $(JOBS) --output-on-failure

clean:
	rm -rf $(BUILD)

# The UI font table: rasterised from DejaVu Sans Mono by a 64-bit FreeType
# program, written to gui/ui_font.cpp (committed).
FONT_FILE = /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf
font:
	@tools/ensure-deps.sh g++ pkg-config libfreetype-dev fonts-dejavu-core
	mkdir -p $(BUILD)/fontgen
	g++ -std=c++20 -O2 -Wall -Wextra -Werror $$(pkg-config --cflags freetype2) tools/fontgen/fontgen.cpp \
	    -o $(BUILD)/fontgen/fontgen $$(pkg-config --libs freetype2)
	$(BUILD)/fontgen/fontgen $(FONT_FILE) gui/ui_font.cpp

# Every picture under docs/ (committed), rendered on the host by the real
# drawing code: the desktop in three languages (tools/host/readme_pictures.cpp),
# the magnified font sheet and the look's gallery at 1280 x 720, the last two
# chosen from what font_sheet and look_gallery write into build/pictures.
pictures: build
	$(BUILD)/readme_pictures docs
	$(BUILD)/font_sheet $(BUILD)/pictures
	$(BUILD)/look_gallery $(BUILD)/pictures
	cp $(BUILD)/pictures/font-sheet.png $(BUILD)/pictures/look-en.png docs/

# Speed targets live here, never in timed tests. 32-bit host programs around
# the kernel's code built with its flags, each figure a ratio to a kernel
# routine timed in the same run; then the emulator timings (tests/bench/pc_*.py),
# among them the bench image's frames timed inside the guest.
bench: build
	@tools/ensure-deps.sh libbenchmark-dev:i386 cmake ninja-build
	@$(TREE) record bench
	@# A bench build configured before the benchmarks were 32-bit starts afresh.
	@grep -qs '^CMAKE_CXX_FLAGS:STRING=-m32$$' $(BUILD)/bench/CMakeCache.txt || rm -rf $(BUILD)/bench
	cmake -S tests/bench -B $(BUILD)/bench -G Ninja
	cmake --build $(BUILD)/bench -j $(JOBS)
	PYTHONDONTWRITEBYTECODE=1 python3 tests/bench/host_ratios.py $(BUILD)/bench
	@for s in tests/bench/pc_*.py; do echo "== $$s"; PELKOR_BUILD=$(abspath $(BUILD)) PELKOR_SOURCE=$(CURDIR) \
	    PYTHONDONTWRITEBYTECODE=1 python3 "$$s" || exit 1; done
	@$(TREE) compare bench

# Thousands of random keys and mouse actions in the emulator, then a check
# that the desktop still answers and equals the host build after the same
# input. SOAK_SEED replays a run; not part of `make test`.
SOAK_SEED ?= 1
SOAK_EVENTS ?= 10000
soak: build
	PELKOR_BUILD=$(abspath $(BUILD)) PELKOR_SOURCE=$(CURDIR) PYTHONDONTWRITEBYTECODE=1 \
	    python3 tests/pc/soak.py --seed $(SOAK_SEED) --events $(SOAK_EVENTS)

# libFuzzer targets (clang -m32): `make fuzz` runs each for FUZZ_SECONDS.
FUZZ_SECONDS ?= 60
fuzz-build:
	@tools/ensure-deps.sh clang libclang-rt-14-dev cmake ninja-build
	cmake -S tests/fuzz -B $(BUILD)/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(BUILD)/fuzz -j $(JOBS)

fuzz: fuzz-build
	@$(TREE) record fuzz
	tests/fuzz/run.sh $(BUILD)/fuzz $(FUZZ_SECONDS) $(JOBS)
	@$(TREE) compare fuzz

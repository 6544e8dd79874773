# Pelkor OS. `make run` builds and boots the ISO in QEMU; `make test` runs the
# host tests and then the emulator tests. Both install missing packages first.
BUILD   ?= build
JOBS    ?= $(shell nproc)
PACKAGES = g++-multilib cmake ninja-build libgtest-dev libpng-dev:i386 zlib1g-dev:i386 python3 \
           qemu-system-x86 grub-pc-bin grub-common xorriso mtools
CMAKE_CONFIG = $(BUILD)/build.ninja

.PHONY: all deps build run test host-test pc-test bench font pictures fuzz fuzz-build soak clean

all: build

deps:
	@tools/ensure-deps.sh $(PACKAGES)

$(CMAKE_CONFIG): CMakeLists.txt | deps
	cmake -S . -B $(BUILD) -G Ninja

build: deps $(CMAKE_CONFIG)
	cmake --build $(BUILD) -j $(JOBS)

run: build
	python3 tools/run.py --build $(BUILD)

FUZZ_SHORT_SECONDS ?= 4
test: build fuzz-build
	ctest --test-dir $(BUILD) -L host -j $(JOBS) --output-on-failure --timeout 600
	@# Once more, each program whole in one process and shuffled: a case that
	@# leans on state another left behind fails here (the seed is printed).
	@for t in kernel gui engines fuzz; do $(BUILD)/test_$$t --gtest_shuffle --gtest_brief=1 || exit 1; done
	tests/fuzz/run.sh $(BUILD)/fuzz $(FUZZ_SHORT_SECONDS) $(JOBS)
	ctest --test-dir $(BUILD) -L pc -j $(JOBS) --output-on-failure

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

# The README's pictures of the desktop in the three languages, rendered on
# the host by tools/host/readme_pictures.cpp into docs/ (committed).
pictures: build
	$(BUILD)/readme_pictures docs

# Speed targets live here, never in timed tests. 64-bit, optimised.
bench:
	@tools/ensure-deps.sh libbenchmark-dev cmake ninja-build
	cmake -S tests/bench -B $(BUILD)/bench -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD)/bench -j $(JOBS)
	@for b in $(BUILD)/bench/bench_*; do [ -f "$$b" ] && [ -x "$$b" ] || continue; echo "== $$b"; "$$b" --benchmark_counters_tabular=true || exit 1; done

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
	tests/fuzz/run.sh $(BUILD)/fuzz $(FUZZ_SECONDS) $(JOBS)

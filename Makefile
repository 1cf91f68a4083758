# The commands people type. BUILD names the build tree (default: build).
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps build build-windows build-windows-x64 build-linux build-linux-x64 build-frei0r test bench bench-pipeline dist demo fuzz soak clean

all: build

deps:
	@bash tools/install-deps.sh

# The five trees side by side, each one's output shown whole when it is built. Each tree's build
# keeps its own -j (MAKEFLAGS cleared: it is no part of this make's job slots).
build:
	@$(MAKE) --no-print-directory -j5 --output-sync=target build-windows build-windows-x64 build-linux build-linux-x64 build-frei0r

build-windows:
	@cmake --preset windows -B $(BUILD)/windows >/dev/null
	@MAKEFLAGS= cmake --build $(BUILD)/windows -j $(JOBS)
	@echo "built $(BUILD)/windows/Chromelt.vdf"

build-windows-x64:
	@cmake --preset windows-x64 -B $(BUILD)/windows-x64 >/dev/null
	@MAKEFLAGS= cmake --build $(BUILD)/windows-x64 -j $(JOBS)
	@echo "built $(BUILD)/windows-x64/Chromelt.vdf"

build-linux:
	@cmake --preset linux -B $(BUILD)/linux >/dev/null
	@MAKEFLAGS= cmake --build $(BUILD)/linux -j $(JOBS)

# The engine alone, natively at 64 bits.
build-linux-x64:
	@cmake --preset linux-x64 -B $(BUILD)/linux-x64 >/dev/null
	@MAKEFLAGS= cmake --build $(BUILD)/linux-x64 -j $(JOBS)

# chromelt.so, the frei0r plug-in, optimised; its tests compare it with the windows-x64 tree's DLL.
build-frei0r:
	@cmake --preset frei0r -B $(BUILD)/frei0r -DCHROMELT_WINDOWS_X64_TREE=$(abspath $(BUILD))/windows-x64 >/dev/null
	@MAKEFLAGS= cmake --build $(BUILD)/frei0r -j $(JOBS)
	@echo "built $(BUILD)/frei0r/frei0r-1/chromelt.so"

test: deps
	@$(MAKE) --no-print-directory build
	@bash tools/run-tests.sh $(BUILD) $(JOBS)

# Milliseconds per frame of every path and kernel, side by side, and FFmpeg's chromanr, for the
# 32-bit engine natively and the 64-bit one through wine; the kernel sets side by side natively at
# both widths; then the shipped plug-ins, called as a host calls them, beside the native engines, and
# the frei0r plug-in in-process and inside ffmpeg; never fails.
bench: deps
	@cmake --preset linux-release -B $(BUILD)/linux-release >/dev/null
	@cmake --build $(BUILD)/linux-release -j $(JOBS) --target chromelt_bench -- --no-print-directory
	@cmake --preset linux-x64-release -B $(BUILD)/linux-x64-release >/dev/null
	@cmake --build $(BUILD)/linux-x64-release -j $(JOBS) --target chromelt_bench -- --no-print-directory
	@cmake --preset windows -B $(BUILD)/windows >/dev/null
	@cmake --build $(BUILD)/windows -j $(JOBS) --target chromelt_bench Chromelt -- --no-print-directory
	@cmake --preset windows-x64 -B $(BUILD)/windows-x64 >/dev/null
	@cmake --build $(BUILD)/windows-x64 -j $(JOBS) --target chromelt_bench Chromelt -- --no-print-directory
	@$(BUILD)/linux-release/chromelt_bench || true
	@$(BUILD)/linux-release/chromelt_bench --histogram 15 sets || true
	@echo "== the histogram path beside the direct path, 64-bit ($(BUILD)/linux-x64-release)"
	@$(BUILD)/linux-x64-release/chromelt_bench --histogram 15 sets || true
	@echo "== the 64-bit engine ($(BUILD)/windows-x64, through wine)"
	@cmake/wine-run $(abspath $(BUILD)/windows-x64)/wineprefix $(BUILD)/windows-x64/chromelt_bench.exe || true
	@echo "== the kernel sets side by side: 32-bit, then 64-bit"
	@$(BUILD)/linux-release/chromelt_bench --sets 45 || true
	@$(BUILD)/linux-x64-release/chromelt_bench --sets 45 || true
	@echo "== Chromelt.vdf, 32-bit and 64-bit"
	@bash tools/bench-plugins.sh $(BUILD) || true
	@echo "== the frei0r plug-in ($(BUILD)/frei0r): chromelt.so against the engine alone, and inside ffmpeg"
	@cmake --preset frei0r -B $(BUILD)/frei0r >/dev/null
	@cmake --build $(BUILD)/frei0r -j $(JOBS) --target chromelt_frei0r_bench -- --no-print-directory
	@$(BUILD)/frei0r/chromelt_frei0r_bench || true

# Frames per second of vdfhost run --raw (the Linux front end and its workers) against the filter's own
# rate, one job and four; never fails.
bench-pipeline: deps build-windows build-linux-x64
	@bash tools/bench-pipeline.sh $(BUILD)

# The plug-in on the built-in pattern through vdfhost: out/demo-before.png and out/demo-after.png.
demo: deps
	@$(MAKE) --no-print-directory build
	@bash tools/demo.sh $(BUILD)

# The filter's fuzz target (clang, libFuzzer, AddressSanitizer, UBSan) for SECONDS seconds.
SECONDS ?= 60
fuzz: deps
	@cmake --preset fuzz -B $(BUILD)/fuzz >/dev/null
	@cmake --build $(BUILD)/fuzz -j $(JOBS) --target chromelt_fuzz
	@bash tools/run-fuzz.sh $(BUILD)/fuzz $(SECONDS)

# The long runs that must not grow: 10,000 frames through vdfhost, 1,000 openings of the dialog.
soak: deps build-windows
	@bash tools/soak.sh all $(BUILD)

dist: build-windows build-windows-x64 build-frei0r
	@bash tools/make-dist.sh $(BUILD)

clean:
	rm -rf $(BUILD)

# The commands people type. BUILD names the build tree (default: build).
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps build build-windows build-linux test dist demo clean

all: build

deps:
	@bash tools/install-deps.sh

build: build-windows build-linux

build-windows:
	@cmake --preset windows -B $(BUILD)/windows >/dev/null
	@cmake --build $(BUILD)/windows -j $(JOBS)
	@echo "built $(BUILD)/windows/Chromelt.vdf"

build-linux:
	@cmake --preset linux -B $(BUILD)/linux >/dev/null
	@cmake --build $(BUILD)/linux -j $(JOBS)

test: deps
	@$(MAKE) --no-print-directory build
	@bash tools/run-tests.sh $(BUILD) $(JOBS)

demo: deps
	@$(MAKE) --no-print-directory build-windows
	@echo "Chromelt.vdf is at $(BUILD)/windows/Chromelt.vdf"

dist: build-windows
	@bash tools/make-dist.sh $(BUILD)

clean:
	rm -rf $(BUILD)

# Kestrova: build, run and test on Debian 12 (run as root, or with sudo).
#   make run   install what is missing, build, start the recorder on $DISPLAY
#   make test  install what is missing, build, run every test under a private
#              Xvfb and PulseAudio server

BUILD_DIR ?= build
JOBS ?= $(shell nproc)
# ccache, where installed, makes rebuilds of unchanged sources free.
LAUNCHER := $(shell command -v ccache >/dev/null 2>&1 && echo -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)

.PHONY: all deps configure build run test clean

all: build

deps:
	./scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(LAUNCHER)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@if [ -z "$$DISPLAY" ]; then \
	  echo "make run: no X display (DISPLAY is not set). Start Kestrova from an X11 desktop session."; \
	  exit 1; \
	fi
	./$(BUILD_DIR)/kestrova

test: build
	./scripts/with-test-env.sh ctest --test-dir $(BUILD_DIR) --output-on-failure -j 2

clean:
	rm -rf $(BUILD_DIR)

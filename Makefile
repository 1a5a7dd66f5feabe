# Kestrova: build, run and test on Debian 12 (run as root, or with sudo).
#   make run   install what is missing, build, start the recorder on $DISPLAY
#   make test  install what is missing, build, run every test under a private
#              Xvfb and PulseAudio server
#   make tsan  the capture and engine tests built with ThreadSanitizer (in
#              build-tsan), run the same way; any report fails its test.
#              Qt runs without glib there: glib wakes its loop through an
#              eventfd, which ThreadSanitizer takes for a race.
#   make install   build, then install under PREFIX (default /usr/local)
#   make deb       build, then a Debian package in the build folder

BUILD_DIR ?= build
TSAN_DIR ?= build-tsan
# The test folders (paths below tests/) that run under ThreadSanitizer: the
# capture device's screen and sound and the engine, where the threads are.
TSAN_AREAS ?= capture;capture/sound;encoder
JOBS ?= $(shell nproc)
# ccache, where installed, makes rebuilds of unchanged sources free.
LAUNCHER := $(shell command -v ccache >/dev/null 2>&1 && echo -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)

PREFIX ?= /usr/local

# The tests and what they need are left out of `make run`; `make test` turns
# them on (and they stay on in that build folder).
TESTS ?=
DEPS_FLAGS = $(if $(filter ON,$(TESTS)),--tests)
TESTS_FLAG = $(if $(TESTS),-DKESTROVA_TESTS=$(TESTS))

.PHONY: all deps configure build run test tsan install deb clean

all: build

deps:
	./scripts/install-deps.sh $(DEPS_FLAGS)

configure: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(TESTS_FLAG) $(LAUNCHER)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  echo "make run: no desktop (neither DISPLAY nor WAYLAND_DISPLAY is set). Start Kestrova from a desktop session."; \
	  exit 1; \
	fi
	./$(BUILD_DIR)/kestrova

test: TESTS = ON
test: build
	./scripts/with-test-env.sh ctest --test-dir $(BUILD_DIR) --output-on-failure -j 2

tsan: TESTS = ON
tsan: deps
	cmake -S . -B $(TSAN_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTROVA_TESTS=ON -DKESTROVA_SANITIZE=thread \
	  "-DKESTROVA_TEST_AREAS=$(TSAN_AREAS)" $(LAUNCHER)
	cmake --build $(TSAN_DIR) -j $(JOBS) --target all_tests
	QT_NO_GLIB=1 TSAN_OPTIONS="exitcode=66 second_deadlock_stack=1 suppressions=$(CURDIR)/tests/tsan.supp $(TSAN_OPTIONS)" \
	  ./scripts/with-test-env.sh ctest --test-dir $(TSAN_DIR) --output-on-failure -j 2

install: build
	cmake --install $(BUILD_DIR) --prefix $(PREFIX)

deb: build
	cd $(BUILD_DIR) && cpack -G DEB

clean:
	rm -rf $(BUILD_DIR) $(TSAN_DIR)

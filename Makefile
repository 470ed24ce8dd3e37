# The two commands of the README: `make run` and `make test`.
BUILD ?= build
BUILD_ASAN ?= build-asan
JOBS ?= $(shell nproc)
# Optimised, with line tables only: backtraces and the debugger still name
# file and line, and full debug information took a quarter of the compile.
CMAKE_FLAGS ?= -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" \
  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
# CI (CI=true) treats warnings in our own code as errors.
WERROR := $(if $(filter true,$(CI)),-DGALLERY_WERROR=ON,)

.PHONY: all bootstrap format-check build build-asan run test test-normal test-asan clean

all: build

bootstrap:
	@tools/bootstrap

# The browser suite runs once, against the sanitizer build's host, where it
# also catches memory and undefined-behaviour faults on every road the pages
# take; the normal build runs every other test.
$(BUILD)/build.ninja: | bootstrap
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DGALLERY_BROWSER_TESTS=OFF $(WERROR)

# The sanitizer build is lightly optimised, with line tables only: quicker to
# build, still fast to test, and its reports name file and line. Benchmarks
# are timed in the normal build only.
$(BUILD_ASAN)/build.ninja: | bootstrap
	cmake -S . -B $(BUILD_ASAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1" \
	  "-DCMAKE_C_FLAGS_DEBUG=-O1 -g1" -DGALLERY_SANITIZE=ON -DGALLERY_BENCH=OFF -DGALLERY_BROWSER_TESTS=ON $(WERROR)

build: bootstrap $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

build-asan: bootstrap $(BUILD_ASAN)/build.ninja
	cmake --build $(BUILD_ASAN) -j $(JOBS)

# Only the run tree is built here; `make test` builds the tests and
# benchmarks. PORT=N starts the host on another port.
PORT ?=
run: bootstrap $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target runnable
	$(BUILD)/bin/moorview $(if $(PORT),--port $(PORT))

# A tree configured before the browser option existed is switched over too.
test-normal: build
	@grep -q '^GALLERY_BROWSER_TESTS:BOOL=OFF$$' $(BUILD)/CMakeCache.txt || cmake $(BUILD) -DGALLERY_BROWSER_TESTS=OFF
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300

test-asan: build-asan
	@grep -q '^GALLERY_BROWSER_TESTS:BOOL=ON$$' $(BUILD_ASAN)/CMakeCache.txt || cmake $(BUILD_ASAN) -DGALLERY_BROWSER_TESTS=ON
	cd $(BUILD_ASAN) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS) --timeout 600

# The layout check is cheap and needs no build, so it comes first.
format-check: bootstrap
	@tools/check_format

test: format-check test-normal test-asan

clean:
	rm -rf $(BUILD) $(BUILD_ASAN)

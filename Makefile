# A thin layer over CMake. `make` (`make program`), `make run`, `make
# install`, `make uninstall`, `make deb` and `make zip` use plain CMake
# commands (CMake 3.16 or later) and build the program alone, without the
# tests or any test library, in build-run/ (build-zip/ for the zip); the
# other targets use the presets of CMakePresets.json,
# which need a newer CMake: each of them first checks that it has one, and
# else says what is needed and what works without (scripts/check-cmake.sh).
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
RUN_BUILD := build-run
RUN_DIR := $(RUN_BUILD)/sample
PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: all build check test run program install uninstall deb zip clean deps test-plain \
    test-asan fuzz test-big test-windows test-aarch64 test-s390x presets-cmake

# A bare `make` builds the program alone, as `make run` does without
# converting the sample: no GoogleTest needed. `make check` builds the tests.
all: program

# Stops a target that uses the presets where cmake is too old for them.
presets-cmake:
	@bash scripts/check-cmake.sh $(or $(MAKECMDGOALS),all)

# The program and its tests in build/ (preset default: warnings are errors).
build: presets-cmake
	cmake --preset default
	cmake --build --preset default -j $(JOBS)

# The loop to run after every change: the default build and all its tests.
check: build
	ctest --preset default -j $(JOBS)

# What the tests need, installed when missing (as root on Debian); else the
# missing packages are named and make stops.
deps:
	bash scripts/install-test-deps.sh

# The full gate: every stage, each of which needs its tools; `make deps`
# has made sure they are there, or stopped. A cmake too old for the presets
# stops it before anything is installed (a missing one is installed first).
# scripts/test-all.sh runs the stages, each after a failed one too unless
# it needs what that one made, and ends with a line for each stage and
# "N passed, N failed, N skipped".
test:
	@bash scripts/check-cmake.sh test --unless-missing
	bash scripts/install-test-deps.sh
	@bash scripts/check-cmake.sh test
	@MAKE="$(MAKE)" bash scripts/test-all.sh $(JOBS) $(FUZZ_TEST_SECONDS)

# What the whole suite leaves unrun: every test in build-coverage/ (preset
# coverage: g++, Debug at -O0, gcov's counters), then the lines of src/ and
# the branches of src/platform/ that no test ran, beside the reasons of
# tests/coverage_exceptions.txt (scripts/coverage.py). A report, no gate:
# only a failing test fails it; no part of make test.
.PHONY: coverage
coverage:
	python3 scripts/coverage.py --check
	cmake --preset coverage
	cmake --build --preset coverage -j $(JOBS)
	find build-coverage -name '*.gcda' -delete
	status=0; ctest --preset coverage -j $(JOBS) || status=$$?; \
	    python3 scripts/coverage.py build-coverage tests/coverage_exceptions.txt && exit $$status

# Plain CMake builds without a preset, each with its unit and end-to-end
# tests: g++ and clang, in Debug, Release, RelWithDebInfo, and None with
# dpkg-buildflags; and a build without the tests, with no test library.
test-plain:
	bash scripts/test-plain.sh $(JOBS)

# The whole suite again, built with AddressSanitizer and
# UndefinedBehaviorSanitizer.
test-asan: presets-cmake
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

# The Windows program, cross-compiled with mingw-w64: its unit and
# end-to-end tests, the zip, and the byte-for-byte comparison with the
# Linux program, all under wine.
test-windows: build
	cmake --preset windows
	cmake --build --preset windows -j $(JOBS)
	ctest --preset windows -j $(JOBS)

# Every fuzz target for FUZZ_SECONDS each (make fuzz FUZZ_SECONDS=600);
# make test runs them for FUZZ_TEST_SECONDS where clang's fuzzer runtime is.
FUZZ_SECONDS ?= 60
FUZZ_TEST_SECONDS ?= 30
fuzz: presets-cmake
	FUZZ_JOBS=$(JOBS) bash fuzz/run.sh $(FUZZ_SECONDS)

# A 2 GiB input converted in constant memory; needs about 3 GiB free in
# the temporary folder, else it is skipped.
test-big: build
	build/tests/e2e_tests --gtest_also_run_disabled_tests --gtest_filter='BigInput.*'

# The program alone, Release, without the tests or any test library.
program:
	cmake -S . -B $(RUN_BUILD) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
	cmake --build $(RUN_BUILD) -j $(JOBS)

# Builds the program and converts the sample in a scratch folder, so that
# no earlier output is there to ask about.
run: program
	rm -rf $(RUN_DIR) && mkdir -p $(RUN_DIR)
	cp examples/QUOTES.RAW $(RUN_DIR)/
	cd $(RUN_DIR) && ../prixfer QUOTES.RAW
	@echo "--- $(RUN_DIR)/QUOTES.PX:"
	@cat $(RUN_DIR)/QUOTES.PX

# The program, its manual page and its documents under DESTDIR and PREFIX
# (make install PREFIX=/usr DESTDIR=/tmp/stage); their paths under PREFIX
# are listed in build-run/install_manifest.txt, and kept with PREFIX and
# DESTDIR in build-run/make_install_manifest.txt (cmake/install_tree.cmake).
install: program
	cmake -DMODE=install -DBUILD=$(RUN_BUILD) -DPREFIX="$(PREFIX)" -DDESTDIR="$(DESTDIR)" \
	    -P cmake/install_tree.cmake

# Removes what `make install` put there, given the same PREFIX and DESTDIR,
# and the directories it made (never above PREFIX) and share/doc/prixfer
# where they are then empty; run again, it says that nothing is left and
# succeeds. With no list of an install, or one for another PREFIX or
# DESTDIR, it removes nothing and fails, saying why.
uninstall:
	cmake -DMODE=uninstall -DBUILD=$(RUN_BUILD) -DPREFIX="$(PREFIX)" -DDESTDIR="$(DESTDIR)" \
	    -P cmake/install_tree.cmake

# The Debian package, build-run/prixfer_<version>_<architecture>.deb (needs
# dpkg-dev and file: without them cpack stops and names them).
deb: program
	cd $(RUN_BUILD) && cpack -G DEB

# The Windows zip, build-zip/prixfer-<version>-win64.zip, cross-compiled
# with mingw-w64 (needs g++-mingw-w64-x86-64 and groff).
zip:
	cmake -S . -B build-zip -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
	    -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
	cmake --build build-zip -j $(JOBS)
	cd build-zip && cpack -G ZIP

clean:
	rm -rf build build-run build-zip build-bench build-plain build-asan build-fuzz build-windows \
	    build-aarch64 build-s390x

# The default build on x86-64 processors without AVX-512 (Haswell,
# Skylake-Client, the baseline qemu64) under qemu-x86_64: the level and
# kernel tests, the block path's tests and the program's bytes against the
# native run (scripts/test-x86-cpus.sh; about 20 s).
.PHONY: test-x86-cpus
test-x86-cpus: build
	bash scripts/test-x86-cpus.sh

# The program cross-compiled for 64-bit ARM and for big-endian s390x with
# Debian's cross compilers: every test, end-to-end ones included, and the
# byte-for-byte comparison with the x86-64 program, all under qemu-user.
test-aarch64 test-s390x: test-%: build
	cmake --preset $*
	cmake --build --preset $* -j $(JOBS)
	ctest --preset $* -j $(JOBS)

# Exhaustive sweeps, outside make test: print_close over every float bit
# pattern (about 33 CPU-minutes), the exact-float fast path over every
# mantissa and power of ten it takes, and every close that the block path's
# columns copy as text against its float's printing. Each runs on
# SWEEP_THREADS threads.
SWEEP_THREADS ?= $(JOBS)
.PHONY: sweep sweep-print-close sweep-exact-float sweep-close-text
sweep: sweep-exact-float sweep-close-text sweep-print-close

sweep-close-text: build
	cmake --build --preset default --target close_text_sweep -j $(JOBS)
	build/tests/sweep/close_text_sweep $(SWEEP_THREADS)

sweep-print-close: build
	cmake --build --preset default --target print_close_sweep -j $(JOBS)
	build/tests/sweep/print_close_sweep $(SWEEP_THREADS)

sweep-exact-float: build
	cmake --build --preset default --target exact_float_sweep -j $(JOBS)
	build/tests/sweep/exact_float_sweep $(SWEEP_THREADS)

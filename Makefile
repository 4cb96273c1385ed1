# A thin layer over the CMake presets.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
RUN_DIR := build-run/sample

.PHONY: all build test run clean deps test-plain test-asan fuzz test-big test-windows test-aarch64 test-s390x

all: build

build:
	cmake --preset default
	cmake --build --preset default -j $(JOBS)

# What the tests need, installed when missing (as root on Debian).
deps:
	bash scripts/install-test-deps.sh

test: deps
	$(MAKE) build
	ctest --preset default -j $(JOBS)
	$(MAKE) test-plain
	@if [ -n "$(HAVE_WINDOWS_TOOLS)" ]; then $(MAKE) test-windows; else \
	    echo "Skipping the Windows tests: they need g++-mingw-w64-x86-64 and wine64."; fi
	@for arch in aarch64 s390x; do \
	    if command -v $$arch-linux-gnu-g++ >/dev/null && [ -x /usr/bin/qemu-$$arch ]; then \
	        $(MAKE) test-$$arch || exit 1; else \
	        echo "Skipping the $$arch tests: they need g++-$$arch-linux-gnu and qemu-user."; fi; \
	done
	$(MAKE) test-asan
	FUZZ_JOBS=$(JOBS) bash fuzz/run.sh $(FUZZ_TEST_SECONDS) --if-available

# Plain CMake builds without a preset, each with its unit and end-to-end
# tests: g++ and clang, in Debug, Release, RelWithDebInfo, and None with
# dpkg-buildflags; and a build without the tests, with no test library.
test-plain:
	bash scripts/test-plain.sh $(JOBS)

# The whole suite again, built with AddressSanitizer and
# UndefinedBehaviorSanitizer.
test-asan:
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

# The Windows program, cross-compiled with mingw-w64: its unit and
# end-to-end tests and the byte-for-byte comparison with the Linux program,
# all under wine.
# (Recursively expanded: it is looked at after `make deps` has run.)
HAVE_WINDOWS_TOOLS = $(shell command -v x86_64-w64-mingw32-g++-posix >/dev/null && \
    { [ -x /usr/lib/wine/wine64 ] || command -v wine64 || command -v wine; } >/dev/null && echo yes)
test-windows: build
	cmake --preset windows
	cmake --build --preset windows -j $(JOBS)
	ctest --preset windows -j $(JOBS)

# Every fuzz target for FUZZ_SECONDS each (make fuzz FUZZ_SECONDS=600);
# make test runs them for FUZZ_TEST_SECONDS where clang's fuzzer runtime is.
FUZZ_SECONDS ?= 60
FUZZ_TEST_SECONDS ?= 30
fuzz:
	FUZZ_JOBS=$(JOBS) bash fuzz/run.sh $(FUZZ_SECONDS)

# A 2 GiB input converted in constant memory; needs about 3 GiB free in
# the temporary folder, else it is skipped.
test-big: build
	build/tests/e2e_tests --gtest_also_run_disabled_tests --gtest_filter='BigInput.*'

# Builds the program alone (preset run: no tests, no test library) and
# converts the sample in a scratch folder, so that no earlier output is
# there to ask about.
run:
	cmake --preset run
	cmake --build --preset run -j $(JOBS)
	rm -rf $(RUN_DIR) && mkdir -p $(RUN_DIR)
	cp examples/QUOTES.RAW $(RUN_DIR)/
	cd $(RUN_DIR) && ../prixfer QUOTES.RAW
	@echo "--- $(RUN_DIR)/QUOTES.PX:"
	@cat $(RUN_DIR)/QUOTES.PX

clean:
	rm -rf build build-run build-plain build-asan build-fuzz build-windows build-aarch64 build-s390x

# The program cross-compiled for 64-bit ARM and for big-endian s390x with
# Debian's cross compilers: every test, end-to-end ones included, and the
# byte-for-byte comparison with the x86-64 program, all under qemu-user.
test-aarch64 test-s390x: test-%: build
	cmake --preset $*
	cmake --build --preset $* -j $(JOBS)
	ctest --preset $* -j $(JOBS)

# Exhaustive sweeps, outside make test: print_close over every float bit
# pattern (about 33 CPU-minutes) and the exact-float fast path over every
# mantissa and power of ten it takes. Each runs on SWEEP_THREADS threads.
SWEEP_THREADS ?= $(JOBS)
.PHONY: sweep sweep-print-close sweep-exact-float
sweep: sweep-exact-float sweep-print-close

sweep-print-close: build
	cmake --build --preset default --target print_close_sweep -j $(JOBS)
	build/tests/sweep/print_close_sweep $(SWEEP_THREADS)

sweep-exact-float: build
	cmake --build --preset default --target exact_float_sweep -j $(JOBS)
	build/tests/sweep/exact_float_sweep $(SWEEP_THREADS)

# A thin layer over the CMake presets.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
RUN_DIR := build/run

.PHONY: all build test run clean

all: build

build:
	cmake --preset default
	cmake --build --preset default -j $(JOBS)

test: build
	ctest --preset default -j $(JOBS)

# Converts the sample in a scratch folder, so that no earlier output is
# there to ask about.
run: build
	rm -rf $(RUN_DIR) && mkdir -p $(RUN_DIR)
	cp examples/QUOTES.RAW $(RUN_DIR)/
	cd $(RUN_DIR) && ../prixfer QUOTES.RAW
	@echo "--- $(RUN_DIR)/QUOTES.PX:"
	@cat $(RUN_DIR)/QUOTES.PX

clean:
	rm -rf build

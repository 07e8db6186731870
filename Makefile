# Thin wrapper over CMake. `make test` and `make run` install what is missing first.
BUILD_DIR  ?= build
ASAN_DIR   ?= build-asan
FUZZ_DIR   ?= build-fuzz
BENCH_DIR  ?= build-bench
BENCH_SIZE ?= 1G
JOBS       ?= $(shell nproc)
GENERATOR  := -G Ninja

.PHONY: all deps build test test-asan run fuzz bench clean

all: build

deps:
	@bash scripts/install-deps.sh

$(BUILD_DIR)/build.ninja:
	cmake -S . -B $(BUILD_DIR) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps $(BUILD_DIR)/build.ninja
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

test-asan: deps
	cmake -S . -B $(ASAN_DIR) $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DQM_SANITIZE=ON
	cmake --build $(ASAN_DIR) -j $(JOBS)
	ctest --test-dir $(ASAN_DIR) --output-on-failure -j $(JOBS)

run: build
	@echo "The command-line tool is not built yet; 'make run' will scan your logs once it is."

# Generates BENCH_SIZE of logs in a temporary folder, measures, prints one table, removes the logs.
bench: deps
	cmake -S . -B $(BENCH_DIR) $(GENERATOR) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BENCH_DIR) -j $(JOBS) --target quendar-bench
	@work=$$(mktemp -d "$${TMPDIR:-/tmp}/quendar-bench.XXXXXX") || exit 1; \
	trap 'rm -rf "$$work"' EXIT; trap 'exit 130' INT TERM; \
	$(BENCH_DIR)/bench/quendar-bench --work "$$work" --size $(BENCH_SIZE)

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR) $(FUZZ_DIR)

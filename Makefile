# Thin wrapper over CMake. `make test` and `make run` install what is missing first.
BUILD_DIR  ?= build
ASAN_DIR   ?= build-asan
FUZZ_DIR   ?= build-fuzz
BENCH_DIR  ?= build-bench
BENCH_SIZE ?= 1G
BENCH_SESSIONS ?= 100000
JOBS       ?= $(shell nproc)
PREFIX     ?= $(HOME)/.local
FUZZ_SECONDS ?= 60
GENERATOR  := -G Ninja

.PHONY: all deps build test test-asan run app fuzz bench clean

all: build

deps:
	@bash scripts/install-deps.sh

# Release without debug info: what `make run` starts, `make app` installs and `make test` checks.
$(BUILD_DIR)/build.ninja:
	cmake -S . -B $(BUILD_DIR) $(GENERATOR) -DCMAKE_BUILD_TYPE=Release

build: deps $(BUILD_DIR)/build.ninja
	cmake --build $(BUILD_DIR) -j $(JOBS)

# Builds everything it can (a test file that does not build stops only its folder's executable,
# which CTest then reports as <executable>_NOT_BUILT), runs every test, and fails if either failed.
test: deps $(BUILD_DIR)/build.ninja
	@status=0; \
	cmake --build $(BUILD_DIR) -j $(JOBS) -- -k 0 || status=1; \
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS) || status=1; \
	exit $$status

test-asan: deps
	cmake -S . -B $(ASAN_DIR) $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DQM_SANITIZE=ON
	cmake --build $(ASAN_DIR) -j $(JOBS)
	ctest --test-dir $(ASAN_DIR) --output-on-failure -j $(JOBS)

# Builds the fuzz targets with clang, AddressSanitizer and UBSan, and runs each for FUZZ_SECONDS
# on a fresh copy of the seed corpus (the seeds themselves stay as they are).
fuzz:
	@bash scripts/install-deps.sh fuzz
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DQM_FUZZ=ON -DQM_SANITIZE=ON -DQM_BUILD_TESTS=OFF
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target LogLineFuzzer LogFileFuzzer
	@for fuzzer in LogLineFuzzer LogFileFuzzer; do \
	  corpus=$(FUZZ_DIR)/corpus/$$fuzzer; rm -rf $$corpus; mkdir -p $$corpus; \
	  cp tests/data/fuzz/* $$corpus/; \
	  echo "== $$fuzzer for $(FUZZ_SECONDS) s"; \
	  $(FUZZ_DIR)/fuzz/$$fuzzer -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=4096 \
	    -artifact_prefix=$(FUZZ_DIR)/ $$corpus || exit 1; \
	done

# Reads your own Claude Code logs (the default log folders) into your database, then opens the
# application on it, or shows today's report when there is no display. Builds only those two.
run: deps $(BUILD_DIR)/build.ninja
	cmake --build $(BUILD_DIR) -j $(JOBS) --target QuendarMeter quendarmeter
	$(BUILD_DIR)/CommandLineTool/quendarmeter scan
	@if [ -n "$$DISPLAY" ] || [ -n "$$WAYLAND_DISPLAY" ]; then \
	  $(BUILD_DIR)/QuendarApp/QuendarMeter; \
	else \
	  $(BUILD_DIR)/CommandLineTool/quendarmeter today; \
	fi

# Builds and installs both programs (stripped), the desktop entry and the icon under PREFIX (~/.local).
app: deps $(BUILD_DIR)/build.ninja
	cmake --build $(BUILD_DIR) -j $(JOBS) --target QuendarMeter QuendarMeterIcon quendarmeter
	cmake --install $(BUILD_DIR) --prefix "$(PREFIX)" --strip
	-@command -v update-desktop-database >/dev/null && update-desktop-database "$(PREFIX)/share/applications"

# Generates BENCH_SIZE of logs in a temporary folder, measures, prints one table, then runs the
# application's screen bench offscreen on that folder (--bench-scratch): on the table's demo
# database and on BENCH_SESSIONS small session logs, each with a log of its own that grows while
# the window shows the overview (scripts/bench-screens.sh), and prints their window, live and
# memory rows; removes everything. Fails when a row of the table missed its goal.
bench: deps
	cmake -S . -B $(BENCH_DIR) $(GENERATOR) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BENCH_DIR) -j $(JOBS) --target quendar-bench quendar-loggen quendarmeter QuendarMeter
	@work=$$(mktemp -d "$${TMPDIR:-/tmp}/quendar-bench.XXXXXX") || exit 1; \
	trap 'rm -rf "$$work"' EXIT; trap 'exit 130' INT TERM; \
	$(BENCH_DIR)/bench/quendar-bench --work "$$work" --size $(BENCH_SIZE) --keep-demo "$$work/demo.sqlite"; \
	status=$$?; \
	bash scripts/bench-screens.sh $(BENCH_DIR) "$$work" "$$work/demo.sqlite" $(BENCH_SESSIONS); \
	exit $$status

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR) $(FUZZ_DIR)

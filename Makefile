# `make run` and `make test` work on a fresh Debian 12 machine: both first install
# what is missing (scripts/install-deps is idempotent).
# One compile job per core: no file needs more than about 800 MB of compiler
# memory (`make compile-cost` shows the costliest, anywhere in the repository).
JOBS ?= $(shell nproc)
CMAKE_COMMON = -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache
# What `make run` starts: the launcher and the companion programs it starts
# itself. The test programs are built by `make test` only.
RUN_TARGETS = kestrune KestruneRecovery KestruneCrashAgent KestruneWebviewAuth
# No "Entering/Leaving directory" lines from the builds below.
MAKEFLAGS += --no-print-directory

.PHONY: deps run build test bench compile-cost fuzz format clean

deps:
	@scripts/install-deps

build: deps
	cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_COMMON) >/dev/null
	cmake --build build/release -j $(JOBS)

# `make run ARGS=--debug` echoes the log to the terminal. A display (X11 or
# Wayland) is needed: without one the launcher says so and ends.
run: deps
	@cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_COMMON) >/dev/null
	@cmake --build build/release -j $(JOBS) --target $(RUN_TARGETS)
	build/release/kestrune $(ARGS)

# Tests build with AddressSanitizer and UBSan. Every test runs with a display
# (Xvfb) so the window and web-view tests need nothing from the host; those
# that move the pointer get one of their own. run-guard fails the run when a
# process it started is still alive once ctest has ended, naming each one
# (every test program runs under its own run-guard too). AddressSanitizer
# holds back 32 MB of freed memory per process, not 256: use after a free is
# still caught, and the tests, each its own process, touch fewer new pages
# (a page fault costs this kind of virtual machine dearly).
# Only what the tests run is built (the target test-programs: no gallery, no
# benchmarks). On a miss ccache takes the headers a file read from the
# compiler's own list (depend mode) instead of preprocessing it once more.
test: export CCACHE_DEPEND = true
# Ninja compiles a target's files while the libraries it links are still
# being built (make's generator waits for them), so a cold build keeps every
# core busy; a build folder made by the other generator is made anew.
test: deps
	@if [ -f build/test/CMakeCache.txt ] && ! grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$$' build/test/CMakeCache.txt; \
	  then rm -rf build/test; fi
	cmake -G Ninja -S . -B build/test -DCMAKE_BUILD_TYPE=Debug -DKESTRUNE_SANITIZE=ON $(CMAKE_COMMON) >/dev/null
	cmake --build build/test -j $(JOBS) --target test-programs
	cd build/test && DBUS_SESSION_BUS_ADDRESS=disabled: NO_AT_BRIDGE=1 \
	  ASAN_OPTIONS=detect_leaks=0:strict_string_checks=0:quarantine_size_mb=32 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ./run-guard -- xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp -noreset" \
	  ctest -j $(JOBS) --output-on-failure --timeout 600

# Benchmarks print each figure beside its baseline. They run under their own
# Xvfb (the start-up benchmark opens windows), like the tests.
bench: build
	@DBUS_SESSION_BUS_ADDRESS=disabled: NO_AT_BRIDGE=1 \
	  xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp -noreset" sh -c \
	  'for b in build/release/bench/bench_*; do [ -x "$$b" ] && echo "== $$b" && "$$b"; done; true'

# The five costliest translation units of the release build, anywhere in the
# repository (src, tests, tools, benchmarks): compile time, peak compiler
# memory and object size, each file compiled once more alone.
compile-cost: deps
	@cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_COMMON) >/dev/null
	@bench/compile_cost/compile-cost build/release --jobs $(JOBS)

# libFuzzer over the JSON record readers for FUZZ_SECONDS; not part of `make
# test`. Needs clang and its libFuzzer runtime (Debian: clang and
# libclang-rt-14-dev, which `scripts/install-deps --fuzz` installs). New inputs that
# reach further collect in build/fuzz/corpus.
FUZZ_SECONDS ?= 60
fuzz:
	@scripts/install-deps --fuzz
	CC=clang CXX=clang++ cmake -S fuzz -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_COMMON) >/dev/null
	cmake --build build/fuzz -j $(JOBS)
	mkdir -p build/fuzz/corpus
	build/fuzz/fuzz_records -max_total_time=$(FUZZ_SECONDS) -max_len=4096 build/fuzz/corpus fuzz/records/seeds

format:
	find src tests tools bench -name '*.cpp' -o -name '*.hpp' | xargs clang-format -i

clean:
	rm -rf build

# The project's commands. `make run` and `make test` do all set-up on a fresh
# Debian 12 machine.
JOBS ?= $(shell nproc)
CMAKE ?= cmake
GEN := -G Ninja
# The fuzz smoke of make test: each target mutates its seeds for this many
# seconds after running them all. Longer runs: scripts/fuzz-run SECONDS.
FUZZ_SECONDS ?= 2
# The fuzz build's optimisation: -O0 compiles fastest for the short runs of
# make test; long runs want FUZZ_OPT=-O1.
FUZZ_OPT ?= -O0

.PHONY: all deps build run test test-heavy test-only asan fuzz fuzz-smoke tsan bench clean fontes

all: build

deps:
	@bash scripts/deps

build: deps
	@$(CMAKE) -S . -B build $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVANESK_TESTS=OFF >/dev/null
	@$(CMAKE) --build build -j $(JOBS)

run: build
	@if [ -x build/bin/tolvanesk ]; then build/bin/tolvanesk; \
	else echo "The desktop program is not built yet. The engine's developer tools are in build/bin:"; \
	     ls build/bin; echo "For example: build/bin/varnosta-cos pages FILE.pdf"; fi

# The sanitizer build: AddressSanitizer and UndefinedBehaviorSanitizer, with
# clang, whose objects also carry libFuzzer's instrumentation: the same tree
# holds the tests and the fuzz programs (build/asan/fuzz), so the engine is
# compiled once for `make test`. The release build stays on g++. The
# benchmarks are left out here: nothing runs them in this tree, and `make
# bench` builds and times them in a Release tree of their own.
asan: deps
	@$(CMAKE) -S . -B build/asan $(GEN) -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 \
	  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" \
	  -DTOLVANESK_SANITIZE=ON -DTOLVANESK_BENCH=OFF >/dev/null
	@$(CMAKE) --build build/asan -j $(JOBS)
	@bash scripts/ci-estimate --record

# The default run leaves out the tests labelled heavy (whole-corpus sweeps,
# scale tests, slow fixtures): `make test-heavy` runs those. Of the window
# tests, the scale ones below (25 documents opened in turn, measured by the
# memory they leave) run with the heavy tests: their figure depends on when
# the web process's script heap is collected, which a busy machine delays.
HEAVY_WINDOW_TESTS := TwentyFiveDocumentsLaterTheEditorsProcessIsWhereItStarted
# A window test that fails is run once more, its first failure printed: the
# page's WebAssembly in WebKit has trapped once in a run ("call_indirect to
# a null table entry" in the recognition models) where it passes every
# other time. A test that fails twice fails the run.
test: asan
	@cd build/asan && UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest -j $(JOBS) --output-on-failure --timeout 900 -LE 'shell-gui|heavy'
	@UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  dbus-run-session -- xvfb-run -a ctest --test-dir build/asan -L shell-gui -E '$(HEAVY_WINDOW_TESTS)' --output-on-failure \
	  --repeat until-pass:2
	@$(MAKE) --no-print-directory fuzz-smoke

test-heavy: asan
	@cd build/asan && UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest -j $(JOBS) --output-on-failure --timeout 3600 -L heavy
	@UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  dbus-run-session -- xvfb-run -a ctest --test-dir build/asan -L shell-gui -R '$(HEAVY_WINDOW_TESTS)' --output-on-failure

# libFuzzer targets, built with clang.
fuzz: deps
	@$(CMAKE) -S . -B build/fuzz $(GEN) -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 \
	  -DCMAKE_CXX_FLAGS_DEBUG="$(FUZZ_OPT) -g1" -DCMAKE_C_FLAGS_DEBUG="$(FUZZ_OPT) -g1" \
	  -DTOLVANESK_FUZZ=ON -DTOLVANESK_TESTS=OFF -DTOLVANESK_BENCH=OFF -DTOLVANESK_FRONTEND=OFF >/dev/null
	@$(CMAKE) --build build/fuzz -j $(JOBS) --target fuzz

# Runs every fuzz target for a few seconds on its seeds, several at once; of
# the corpus, only the default run's sample (scripts/fuzz-run). Several run
# at once on what may be two loaded cores, so one input may take a minute
# before it counts as a hang (the sample's many-nulls.pdf takes 3 s of
# processor time under the sanitizers, and over 20 s of wall time there).
fuzz-smoke:
	@FUZZ_SEEDS=sample FUZZ_UNIT_TIMEOUT=60 FUZZ_BIN=build/asan/fuzz bash scripts/fuzz-run $(FUZZ_SECONDS)

# ThreadSanitizer run of the tests labelled tsan.
tsan: deps
	@$(CMAKE) -S . -B build/tsan $(GEN) -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DTOLVANESK_TSAN=ON -DTOLVANESK_BENCH=OFF -DTOLVANESK_FRONTEND=OFF >/dev/null
	@$(CMAKE) --build build/tsan -j $(JOBS)
	@cd build/tsan && ctest -L tsan --output-on-failure

bench: deps
	@$(CMAKE) -S . -B build/bench $(GEN) -DCMAKE_BUILD_TYPE=Release -DTOLVANESK_TESTS=OFF -DTOLVANESK_FRONTEND=OFF >/dev/null
	@$(CMAKE) --build build/bench -j $(JOBS)
	@bash scripts/bench-run build/bench

# Regenerates the front end's committed fonts (web/public/fonts) from Debian's
# font packages and the npm packages of web/fontes; builds only copy them.
fontes: deps
	@cd web/fontes && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error
	@/usr/bin/python3 web/fontes/gerar.py

clean:
	rm -rf build

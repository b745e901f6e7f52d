# make run    - install what is missing, build the program and its data, show the invitation
# make test   - install what is missing, build everything, run every test
# make bench  - the benchmarks, with their ratios to a plain frame copy, and the
#               show's cost in real time
# make check  - the tests and the show under the sanitizers, each fuzzer for a minute
# make fuzz   - the fuzzers for FUZZ_SECONDS each (FUZZ=pcx, font or module for one)
# make windows - the invitation for Windows, build/windows/telvo-invite-win64.zip
BUILD   ?= build
RUN_DIR := $(BUILD)/run
JOBS    ?= $(shell nproc 2>/dev/null || echo 2)
FUZZ_SECONDS ?= 600
FUZZ    ?=
# Programs the tests use to read our files back (a second XM player, Pillow,
# sox), ffmpeg, which the recording tests need, an X server for the window
# tests and xwininfo, which says where the windows are.
TEST_PACKAGES := xmp python3-pil sox ffmpeg xvfb x11-utils
# clang with its sanitizer and libFuzzer runtimes, and llvm-symbolizer for
# readable reports.
CHECK_PACKAGES := clang libclang-rt-dev llvm
# Only what a person needs to see of a build: no make directory lines, no
# progress lines; warnings and errors stay.
QUIET   := -- --no-print-directory
QUIETEN := sed -u "/^\[ *[0-9]*%\] Built target/d"

.PHONY: all deps test-deps check-deps configure build program run test bench check fuzz \
        preview screenshots animation record clean
.PHONY: web-deps web serve-web windows-deps windows
WEB_OUT := $(BUILD)/web

all: build

deps:
	@sh scripts/install-deps.sh

test-deps:
	@EXTRA_PACKAGES="$(TEST_PACKAGES)" sh scripts/install-deps.sh

check-deps:
	@EXTRA_PACKAGES="$(TEST_PACKAGES) $(CHECK_PACKAGES)" sh scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_RULE_MESSAGES=OFF >/dev/null

# Everything: the program, its data, the tests, the benchmarks and the tools.
build: configure
	@bash -o pipefail -c 'cmake --build $(BUILD) -j$(JOBS) $(QUIET) | $(QUIETEN)'

# The program and its data files only.
program: configure
	@echo "building telvo-invite and its data files in $(BUILD)/ ..."
	@bash -o pipefail -c 'cmake --build $(BUILD) -j$(JOBS) --target invitation $(QUIET) | $(QUIETEN)'

run: program
	@sh scripts/run.sh $(RUN_DIR)

# A few tests run the real program in real time (a window, a sound device,
# signals); on a busy machine one may miss its moment, so a failed test gets
# one more run. A fault fails both.
test: test-deps build
	@cd $(BUILD) && ctest --output-on-failure -j$(JOBS) --repeat until-pass:2

# The kernels and the music on the virtual clock, then the whole show in
# real time (a minute with sound, a minute without): its share of a core,
# its wake-ups and futex calls (strace), beside a bare module player (xmp)
# and what the machine charges for waking once a refresh.
BENCH_PACKAGES := xmp strace
bench: configure
	@EXTRA_PACKAGES="$(BENCH_PACKAGES)" sh scripts/install-deps.sh
	@bash -o pipefail -c 'cmake --build $(BUILD) -j$(JOBS) --target telvo-bench telvo-refresh-floor invitation $(QUIET) | $(QUIETEN)'
	@$(BUILD)/bench/telvo-bench
	@FLOOR=$(BUILD)/bench/telvo-refresh-floor bash bench/realtime.sh $(RUN_DIR)

check: check-deps
	@JOBS=$(JOBS) bash scripts/check.sh $(BUILD)

fuzz: check-deps
	@JOBS=$(JOBS) bash scripts/fuzz.sh $(BUILD) $(FUZZ_SECONDS) $(FUZZ)

preview: build
	@cmake --build $(BUILD) --target preview $(QUIET)

screenshots: program
	@sh scripts/screenshots.sh $(RUN_DIR) docs

animation: program
	@sh scripts/animation.sh $(RUN_DIR) docs

# The whole show, five minutes, as a video beside the program. The program's
# ordinary end (status 255) is success here; any other status is a failure.
# RECORD_FILE and RECORD_OPTIONS choose another form, for example
# make record RECORD_FILE=invitation.mkv RECORD_OPTIONS=--lossless
RECORD_FILE ?= invitation.mp4
RECORD_OPTIONS ?=
record: program
	@cd $(RUN_DIR) && status=0 && ./telvo-invite --headless --virtual-clock --sound none --length 300 \
	  --record "$(RECORD_FILE)" $(RECORD_OPTIONS) >/dev/null || status=$$?; \
	  if [ $$status -ne 255 ]; then echo "make record: telvo-invite ended with status $$status" >&2; exit 1; fi; \
	  echo "wrote $(RECORD_FILE) in $(RUN_DIR)"

clean:
	rm -rf $(BUILD)

# The invitation for the browser: build/web/ is the whole page, for any
# static host, with a gzip copy beside each file (serve-web sends those).
# Its toolchain and browser are Debian's; Pillow makes its pictures. The
# page's test (in `make test`) needs them too, and runs the page in
# firefox-esr as well. npm comes with Node.js where that is not Debian's
# own. WEB_URL, the address the page will be served from, makes its link
# preview's picture address absolute, as some sites want it.
WEB_PACKAGES := emscripten node-acorn chromium python3-pil $(shell command -v npm >/dev/null || echo npm)
TEST_PACKAGES += $(WEB_PACKAGES) firefox-esr
WEB_URL ?=

web-deps:
	@EXTRA_PACKAGES="$(WEB_PACKAGES)" sh scripts/install-deps.sh

web: web-deps program
	@JOBS=$(JOBS) WEB_URL="$(WEB_URL)" sh web/build.sh $(BUILD)

serve-web: web
	@echo "the invitation: http://127.0.0.1:$${PORT:-8080}/  (Ctrl+C stops the server)"
	@python3 web/serve.py --bind 127.0.0.1 --port $${PORT:-8080} $(WEB_OUT) >/dev/null

# The invitation for Windows: build/windows/telvo-invite-win64.zip, cross-built
# with Debian's mingw-w64 (the compilers with POSIX threads) against SDL2,
# libxmp, libpng and zlib built from Debian's source packages, kept in
# build/windows-deps. wine64 runs the Windows programs here (windows/wine.sh).
WINDOWS_PACKAGES := g++-mingw-w64-x86-64-posix wine64 zip
# The Windows program's test builds the release and runs it under Wine,
# headless and in a window, into which xdotool types.
TEST_PACKAGES += $(WINDOWS_PACKAGES) xdotool

windows-deps:
	@EXTRA_PACKAGES="$(WINDOWS_PACKAGES)" sh scripts/install-deps.sh

windows: windows-deps program
	@JOBS=$(JOBS) sh windows/build.sh $(BUILD)

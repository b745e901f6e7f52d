# make run   - install what is missing, build, and show the invitation
# make test  - install what is missing, build, and run every test
# make bench - the benchmarks, with their ratios to a plain frame copy
BUILD   ?= build
RUN_DIR := $(BUILD)/run
JOBS    ?= $(shell nproc 2>/dev/null || echo 2)
# Programs the tests use to read our files back (a second XM player, Pillow,
# sox), ffmpeg, which the recording tests need, and an X server for the
# window tests.
TEST_PACKAGES := xmp python3-pil sox ffmpeg xvfb

.PHONY: all deps test-deps configure build run test bench preview screenshots record clean
.PHONY: web-deps web serve-web
WEB_OUT := $(BUILD)/web

all: build

deps:
	@sh scripts/install-deps.sh

test-deps:
	@EXTRA_PACKAGES="$(TEST_PACKAGES)" sh scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD) -j$(JOBS)

run: build
	@sh scripts/run.sh $(RUN_DIR)

test: test-deps build
	@cd $(BUILD) && ctest --output-on-failure -j$(JOBS)

bench: build
	@$(BUILD)/bench/telvo-bench

preview: build
	@cmake --build $(BUILD) --target preview

screenshots: build
	@sh scripts/screenshots.sh $(RUN_DIR) docs

# The whole show, five minutes, as a video beside the program. The program's
# ordinary end (status 255) is success here; any other status is a failure.
# RECORD_FILE and RECORD_OPTIONS choose another form, for example
# make record RECORD_FILE=invitation.mkv RECORD_OPTIONS=--lossless
RECORD_FILE ?= invitation.mp4
RECORD_OPTIONS ?=
record: build
	@cd $(RUN_DIR) && status=0 && ./telvo-invite --headless --virtual-clock --sound none --length 300 \
	  --record "$(RECORD_FILE)" $(RECORD_OPTIONS) >/dev/null || status=$$?; \
	  if [ $$status -ne 255 ]; then echo "make record: telvo-invite ended with status $$status" >&2; exit 1; fi; \
	  echo "wrote $(RECORD_FILE) in $(RUN_DIR)"

clean:
	rm -rf $(BUILD)

# The invitation for the browser: build/web/ is the whole page, for any
# static host. Its toolchain and browser are Debian's; the page's test (in
# `make test`) needs them too. npm comes with Node.js where that is not
# Debian's own.
WEB_PACKAGES := emscripten node-acorn chromium $(shell command -v npm >/dev/null || echo npm)
TEST_PACKAGES += $(WEB_PACKAGES)

web-deps:
	@EXTRA_PACKAGES="$(WEB_PACKAGES)" sh scripts/install-deps.sh

web: web-deps build
	@JOBS=$(JOBS) sh web/build.sh $(BUILD)

serve-web: web
	@echo "the invitation: http://127.0.0.1:$${PORT:-8080}/  (Ctrl+C stops the server)"
	@cd $(WEB_OUT) && python3 -m http.server --bind 127.0.0.1 $${PORT:-8080} >/dev/null

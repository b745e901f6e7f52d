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

record: build
	@cd $(RUN_DIR) && ./telvo-invite --headless --virtual-clock --sound none --key 21000:1 --record invitation.mp4

clean:
	rm -rf $(BUILD)

# The two commands of the README: `make test` and `make demo`. Both install what is missing
# first, so that they work on a fresh Debian machine.
BUILD_DIR ?= build
MAKEFLAGS += --no-print-directory
# At most 4: the machines are small and shared, and the tests wait on threads and processes.
JOBS ?= $(shell n=$$(nproc 2>/dev/null || echo 2); [ $$n -gt 4 ] && n=4; echo $$n)
PACKAGES := cmake g++ make pkg-config libtinyxml-dev libjsoncpp-dev libsqlite3-dev libmd-dev \
            libgtest-dev libbenchmark-dev

.PHONY: setup configure build test demo clean

setup:
	@./scripts/install-packages.sh $(PACKAGES)

configure: setup
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

demo: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target agent_folder > $(BUILD_DIR)/demo-build.log 2>&1 || \
	  { cat $(BUILD_DIR)/demo-build.log; exit 1; }
	@./scripts/demo.sh $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR)

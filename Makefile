# The two commands of the README: `make test` and `make demo`. Both install what is missing
# first, so that they work on a fresh Debian machine. Plain `make` installs what is missing
# and builds everything; `make setup` only installs; `make clean` removes the build folder.
BUILD_DIR ?= build
MAKEFLAGS += --no-print-directory
# At most 4: the machines are small and shared, and the tests wait on threads and processes.
JOBS ?= $(shell n=$$(nproc 2>/dev/null || echo 2); [ $$n -gt 4 ] && n=4; echo $$n)
PACKAGES := cmake g++ make pkg-config libtinyxml-dev libjsoncpp-dev libsqlite3-dev libssl-dev \
            libgtest-dev libbenchmark-dev

.PHONY: setup configure build test demo clean windows-setup windows-configure windows windows-test \
        windows64-setup windows64-configure windows64 windows64-test

# The 32-bit Windows build (mingw-w64 and Wine; see docs/windows.md). Its own folder, its own sysroot.
WIN_BUILD ?= build-windows
WIN_BUILD_ABS = $(abspath $(WIN_BUILD))
# More CMake settings for the Windows builds, such as -DEDR_WERROR=ON (CI).
WIN_CMAKE_FLAGS ?=
# The 64-bit Windows build (x64) from the same sources, beside the 32-bit one: its own folder,
# sysroot and 64-bit Wine prefix.
WIN64_BUILD ?= build-windows64
WIN64_BUILD_ABS = $(abspath $(WIN64_BUILD))
.DEFAULT_GOAL := build
# What the user typed, for the set-up scripts to name when they ask for it again.
export EDR_TYPED_COMMAND := make$(if $(MAKECMDGOALS), $(MAKECMDGOALS))

# The build folder is checked first: one left by root stops here with one message.
setup:
	@./scripts/check-build-folder.sh $(BUILD_DIR)
	@./scripts/install-packages.sh --log $(BUILD_DIR)/setup.log $(PACKAGES)

configure: setup
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)
	@echo "Built. The agent folder: $(BUILD_DIR)/agent/ (make demo runs the walkthrough, make test the tests)"

test: build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

demo: configure
	@./scripts/demo.sh --build-line $(BUILD_DIR)
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target agent_folder > $(BUILD_DIR)/demo-build.log 2>&1 || \
	  { cat $(BUILD_DIR)/demo-build.log; exit 1; }
	@./scripts/demo.sh $(BUILD_DIR)

# Root's part first (packages, i386, deb-src entries, the zh_CN.UTF-8 locale: nothing when they
# are there, else done or asked for once); the user's part only while the sysroot is not complete.
windows-setup:
	@./scripts/windows/system-setup.sh $(WIN_BUILD_ABS)
	@[ -f $(WIN_BUILD_ABS)/sysroot/.complete ] || ./scripts/windows/setup.sh $(WIN_BUILD_ABS)

windows-configure: windows-setup
	@cmake -S . -B $(WIN_BUILD_ABS) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-i686.cmake \
	  -DEDR_WINDOWS_SYSROOT=$(WIN_BUILD_ABS)/sysroot $(WIN_CMAKE_FLAGS) >/dev/null

windows: windows-configure
	@cmake --build $(WIN_BUILD_ABS) -j $(JOBS) --target agent_folder
	@echo "Windows agent folder: $(WIN_BUILD_ABS)/agent"

# The suite built for Windows, run under Wine by ctest (the toolchain file makes Wine the
# emulator). The Wine server is started first and kept for a while, so that the parallel
# tests do not all start one at once.
# The suite under Wine twice: in the default locale, where the ANSI code page is 1252, and in
# zh_CN.UTF-8, where it is 936.
# Now and then the Wine server goes away under a running test ("wine client error:0: recvmsg:
# Connection reset by peer"; the test ends at once, and the next ones wait for a new server):
# the server is running before the parallel tests connect, and a test that fails is run once
# more; one that fails twice fails the run. A server still kept from a run just before makes
# `wineserver -p30` exit with 2: that one serves as well.
WIN_CTEST = ctest --output-on-failure -j $(JOBS) --repeat until-pass:2
windows-test: windows-configure
	@cmake --build $(WIN_BUILD_ABS) -j $(JOBS)
	@WINEPREFIX=$(WIN_BUILD_ABS)/wineprefix wineserver -p30 || true
	@env -u DISPLAY WINEPREFIX=$(WIN_BUILD_ABS)/wineprefix WINEDEBUG=-all wine cmd /c exit \
	  >/dev/null 2>&1 || true
	@cd $(WIN_BUILD_ABS) && LC_ALL=C.UTF-8 EDR_EXPECTED_ACP=1252 $(WIN_CTEST)
	@echo "== again with the Chinese ANSI code page (LC_ALL=zh_CN.UTF-8)"
	@cd $(WIN_BUILD_ABS) && LC_ALL=zh_CN.UTF-8 EDR_EXPECTED_ACP=936 $(WIN_CTEST)

# The same for x64: root's part with the 64-bit compiler and wine64, the sysroot built for x64.
windows64-setup:
	@./scripts/windows/system-setup.sh --arch x86_64 $(WIN64_BUILD_ABS)
	@[ -f $(WIN64_BUILD_ABS)/sysroot/.complete ] || \
	  ./scripts/windows/setup.sh --arch x86_64 $(WIN64_BUILD_ABS)

windows64-configure: windows64-setup
	@cmake -S . -B $(WIN64_BUILD_ABS) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-x86_64.cmake \
	  -DEDR_WINDOWS_SYSROOT=$(WIN64_BUILD_ABS)/sysroot $(WIN_CMAKE_FLAGS) >/dev/null

windows64: windows64-configure
	@cmake --build $(WIN64_BUILD_ABS) -j $(JOBS) --target agent_folder
	@echo "Windows x64 agent folder: $(WIN64_BUILD_ABS)/agent"

# The x64 suite under wine64 (Debian keeps it in /usr/lib/wine), in its 64-bit prefix, in both
# code pages as the 32-bit suite.
WINE64 ?= /usr/lib/wine/wine64
windows64-test: windows64-configure
	@cmake --build $(WIN64_BUILD_ABS) -j $(JOBS)
	@WINEPREFIX=$(WIN64_BUILD_ABS)/wineprefix wineserver -p30 || true
	@env -u DISPLAY WINEPREFIX=$(WIN64_BUILD_ABS)/wineprefix WINEDEBUG=-all $(WINE64) cmd /c exit \
	  >/dev/null 2>&1 || true
	@cd $(WIN64_BUILD_ABS) && LC_ALL=C.UTF-8 EDR_EXPECTED_ACP=1252 $(WIN_CTEST)
	@echo "== x64 again with the Chinese ANSI code page (LC_ALL=zh_CN.UTF-8)"
	@cd $(WIN64_BUILD_ABS) && LC_ALL=zh_CN.UTF-8 EDR_EXPECTED_ACP=936 $(WIN_CTEST)

# Not part of `make test`. Writes $(BUILD_DIR)/bench.json; BENCH_SIZES=1000,10000 limits the
# sizes, BENCH_AGENT=<an agent folder> measures the plug-in of another build, BENCH_REPEATS the
# pairs of plug-in and floor runs per size (7), BENCH_INSTRUCTION_SIZES the sizes also counted
# in instructions under callgrind (10000; empty: none).
.PHONY: bench bench-setup windows-bench windows64-bench
# valgrind's callgrind counts the instructions of each stage beside the wall figures.
BENCH_PACKAGES := valgrind
bench-setup: setup
	@./scripts/install-packages.sh --log $(BUILD_DIR)/setup.log $(BENCH_PACKAGES)

bench: bench-setup configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target edr_apply_bench agent_folder
	@$(BUILD_DIR)/bin/edr_apply_bench --out $(BUILD_DIR)/bench.json

# The same benchmark built for Windows, run under Wine against the Windows test builds' agent
# folder, test-agent/ (or BENCH_AGENT's), inside a 32-bit process; writes
# $(WIN_BUILD)/bench.json and shows each ratio beside the Linux run's in $(BUILD_DIR)/bench.json
# when there is one. The shipped DLLs of agent/ do not take the executable's path that the
# benchmark gives the store's folder: the store would land beside the benchmark.
WIN_BENCH_AGENT = $(abspath $(or $(BENCH_AGENT),$(WIN_BUILD_ABS)/test-agent))
windows-bench: windows-configure
	@cmake --build $(WIN_BUILD_ABS) -j $(JOBS) --target edr_apply_bench agent_folder
	@WINEPREFIX=$(WIN_BUILD_ABS)/wineprefix wineserver -p30 || true
	@env -u DISPLAY WINEPREFIX=$(WIN_BUILD_ABS)/wineprefix WINEDEBUG=-all wine cmd /c exit \
	  >/dev/null 2>&1 || true
	@export WINEPREFIX=$(WIN_BUILD_ABS)/wineprefix WINEDEBUG=-all && unset DISPLAY BENCH_AGENT && \
	  beside="" && if [ -f $(BUILD_DIR)/bench.json ]; then \
	    beside="--beside $$(winepath -w $(abspath $(BUILD_DIR))/bench.json)"; fi && \
	  wine $(WIN_BUILD_ABS)/bin/edr_apply_bench.exe --agent "$$(winepath -w $(WIN_BENCH_AGENT))" \
	    --out "$$(winepath -w $(WIN_BUILD_ABS)/bench.json)" $$beside

# The same inside a 64-bit process, against the x64 build's test-agent/ (or BENCH_AGENT's);
# writes $(WIN64_BUILD)/bench.json, each ratio beside the Linux run's.
WIN64_BENCH_AGENT = $(abspath $(or $(BENCH_AGENT),$(WIN64_BUILD_ABS)/test-agent))
windows64-bench: windows64-configure
	@cmake --build $(WIN64_BUILD_ABS) -j $(JOBS) --target edr_apply_bench agent_folder
	@WINEPREFIX=$(WIN64_BUILD_ABS)/wineprefix wineserver -p30 || true
	@env -u DISPLAY WINEPREFIX=$(WIN64_BUILD_ABS)/wineprefix WINEDEBUG=-all $(WINE64) cmd /c exit \
	  >/dev/null 2>&1 || true
	@export WINEPREFIX=$(WIN64_BUILD_ABS)/wineprefix WINEDEBUG=-all && unset DISPLAY BENCH_AGENT && \
	  beside="" && if [ -f $(BUILD_DIR)/bench.json ]; then \
	    beside="--beside $$(winepath -w $(abspath $(BUILD_DIR))/bench.json)"; fi && \
	  $(WINE64) $(WIN64_BUILD_ABS)/bin/edr_apply_bench.exe --agent "$$(winepath -w $(WIN64_BENCH_AGENT))" \
	    --out "$$(winepath -w $(WIN64_BUILD_ABS)/bench.json)" $$beside

# A folder left by root stops with the same message as the other targets, not with a line of
# "Permission denied" per file.
clean:
	@./scripts/check-build-folder.sh $(BUILD_DIR)
	rm -rf $(BUILD_DIR)

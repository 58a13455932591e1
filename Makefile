# Thin driver over the CMake presets. `make` builds the native binary alone,
# `make test` builds native, armhf and arm64 with their tests and runs every
# test on each. Each build says in one line what it builds; V=1 shows the
# commands and the compiler's output.
PREFIX ?= /usr/local
DESTDIR ?=
ARM := armhf arm64
V ?= 0
export V
MAKEFLAGS += --no-print-directory
# The builds share build/ and already use both cores.
.NOTPARALLEL:

.PHONY: all build native $(ARM) asan test test-builds fuzz bench install deb deps deps-cross demo size collection clean clean-cache

all: build

build: native

deps:
	@sh tools/deps.sh

deps-cross:
	@sh tools/deps.sh cross

native: deps
	@sh tools/build.sh native cgroup

$(ARM): deps-cross
	@sh tools/build.sh $@ cgroup

# AddressSanitizer and UndefinedBehaviorSanitizer, with the fuzzers (clang).
asan: deps-cross
	@sh tools/build.sh asan all

test-builds: deps-cross
	@sh tools/build.sh native all
	@sh tools/build.sh armhf all
	@sh tools/build.sh arm64 all

# ARM unit tests run under qemu-user; the sanitized build runs its unit
# tests and a short round of each fuzzer; the end-to-end rows of the native
# build run every binary, the ARM ones through qemu in the chroot; the fleet
# test runs the Ansible role with ansible-playbook. One ctest run holds
# them all, side by side (tools/test.sh; TEST_ARGS="-R board" picks some).
test: test-builds asan deb
	@sh tools/test.sh

FUZZ_SECONDS ?= 60
fuzz: asan
	sh tools/fuzz.sh build/asan/fuzz/json_fuzz fuzz/corpus/json $(FUZZ_SECONDS)
	sh tools/fuzz.sh build/asan/fuzz/boot_fuzz fuzz/corpus/boot $(FUZZ_SECONDS)

install: native
	install -d $(DESTDIR)$(PREFIX)/sbin $(DESTDIR)$(PREFIX)/share/man/man8
	install -m 0755 build/native/cgroup $(DESTDIR)$(PREFIX)/sbin/cgroup
	install -m 0644 doc/cgroup.8 $(DESTDIR)$(PREFIX)/share/man/man8/cgroup.8

# cgroup_<version>_<arch>.deb for amd64, armhf and arm64 in build/deb.
deb: native $(ARM)
	@sh tools/deb.sh

# The Ansible collection cgroup_tools.cgroup (ansible/) as a tarball in
# build/collection, carrying the three static binaries in its role's
# files/ folder, where the role looks first.
COLLECTION_DIR := build/collection
collection: native $(ARM)
	@echo "building $(COLLECTION_DIR) with ansible-galaxy collection build"
	@rm -rf $(COLLECTION_DIR) && mkdir -p $(COLLECTION_DIR)/src
	@cp -R ansible/. $(COLLECTION_DIR)/src/
	@find $(COLLECTION_DIR)/src -name __pycache__ -prune -exec rm -rf {} +
	@for t in native armhf arm64; do \
		install -D -m 0755 build/$$t/cgroup $(COLLECTION_DIR)/src/roles/cgroup/files/$$t/cgroup || exit 1; \
	done
	@ansible-galaxy collection build --force --output-path $(COLLECTION_DIR) $(COLLECTION_DIR)/src >/dev/null
	@ls $(COLLECTION_DIR)/*.tar.gz

# The command against a sample board in a throwaway chroot root; the build
# before it says nothing unless it fails.
demo: export CGROUP_SAY := no
demo: native
	@sh tools/demo.sh build/native/cgroup

# Speed and memory against jq and sed on generated inputs, and against the
# newest release (built once, outside the clone); prints figures.
# BENCH="wide boot" measures only those inputs (deep, wide, boot).
BENCH ?=
bench: native
	@sh tools/deps.sh bench
	@release=$$(sh tools/release.sh) && python3 tools/bench.py build/native/cgroup "$$release" $(BENCH)

size: native $(ARM)
	@sh tools/size.sh

# Leaves the downloaded packages and the built board images, which live
# outside the clone (clean-cache removes those).
clean:
	rm -rf build

clean-cache:
	rm -rf "$${XDG_CACHE_HOME:-$$HOME/.cache}/cgroup"

# Thin driver over the CMake presets: `make` builds the native binary,
# `make test` builds native, armhf and arm64 and runs every test on each.
PREFIX ?= /usr/local
DESTDIR ?=
ARM := armhf arm64

.PHONY: all build native $(ARM) asan test fuzz bench install deb deps deps-cross demo size clean

all: build

build: native

deps:
	@sh tools/deps.sh

deps-cross:
	@sh tools/deps.sh cross

native: deps
	cmake --preset native
	cmake --build --preset native

$(ARM): deps-cross
	cmake --preset $@
	cmake --build --preset $@

# AddressSanitizer and UndefinedBehaviorSanitizer, with the fuzzers (clang).
asan: deps-cross
	cmake --preset asan
	cmake --build --preset asan

# ARM unit tests run under qemu-user; the sanitized build runs its unit
# tests and a short round of each fuzzer; the end-to-end rows of the native
# build run every binary, the ARM ones through qemu in the chroot.
test: native $(ARM) asan deb
	ctest --preset armhf
	ctest --preset arm64
	ctest --preset asan
	ctest --preset native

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

# The command against a sample board in a throwaway chroot root.
demo: native
	@sh tools/demo.sh build/native/cgroup

# Speed and memory against jq and sed on generated inputs; prints figures.
# BENCH="wide boot" measures only those inputs (deep, wide, boot).
BENCH ?=
bench: native
	@sh tools/deps.sh bench
	python3 tools/bench.py build/native/cgroup $(BENCH)

size: native $(ARM)
	@sh tools/size.sh

clean:
	rm -rf build

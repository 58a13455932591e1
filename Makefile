# Thin driver over the CMake presets: `make` builds, `make test` tests.
PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: all build test install deps demo clean

all: build

deps:
	@sh tools/deps.sh

build: deps
	cmake --preset native
	cmake --build --preset native

test: build
	ctest --preset native

install: build
	install -d $(DESTDIR)$(PREFIX)/sbin
	install -m 0755 build/native/cgroup $(DESTDIR)$(PREFIX)/sbin/cgroup

# The command against a sample board in a throwaway chroot root.
demo: build
	@sh tools/demo.sh build/native/cgroup

clean:
	rm -rf build

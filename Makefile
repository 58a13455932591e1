# Thin driver over the CMake presets: `make` builds, `make test` tests.
PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: all build test install deps clean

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

clean:
	rm -rf build

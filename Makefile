# Vorlith: two commands set everything up.
#   make demo   installs what is missing, builds, makes a sample node, runs the door here
#   make test   installs what is missing, builds with sanitizers, runs every test
SHELL := /bin/bash
JOBS ?= $(shell nproc)
BUILD := build
TESTBUILD := build-test
PACKAGES := cmake ninja-build pkg-config g++ clang libncurses-dev libtelnet-dev libvterm-dev \
            libgtest-dev libgmock-dev libbenchmark-dev tmux
.PHONY: all deps build demo demo-telnet test bench clean

all: build

deps:
	@missing=""; for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "Installing:$$missing"; \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	  else \
	    echo "Missing packages. Run:"; echo "  sudo apt-get install -y$$missing"; exit 1; \
	  fi; \
	fi

build: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORLITH_TESTS=OFF >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	@tools/make-demo-node.sh $(BUILD)
	cd $(BUILD)/demo && SYSTEM=$(CURDIR)/$(BUILD)/demo/ ../vorlith 1

demo-telnet: build
	@tools/make-demo-node.sh $(BUILD) remote
	@echo "Waiting for a telnet caller on 127.0.0.1:2323 (telnet 127.0.0.1 2323)"
	cd $(BUILD)/demo && SYSTEM=$(CURDIR)/$(BUILD)/demo/ VORLITH_COM1=tcp-listen:127.0.0.1:2323 ../vorlith 1

test: deps
	cmake -S . -B $(TESTBUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVORLITH_SANITIZE=ON >/dev/null
	cmake --build $(TESTBUILD) -j $(JOBS)
	cd $(TESTBUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600

bench: build
	cmake --build $(BUILD) -j $(JOBS) --target vorlith-bench
	$(BUILD)/vorlith-bench

clean:
	rm -rf $(BUILD) $(TESTBUILD)

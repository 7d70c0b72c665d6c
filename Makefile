# Vorlith: two commands set everything up.
#   make demo   installs what is missing, builds, makes a sample node, runs the door here
#   make test   installs what is missing, builds with sanitizers, runs every test
#   make fuzz   runs every fuzz target for FUZZ_SECONDS (default 60)
#   make install, make uninstall, make package   (PREFIX, DESTDIR; a .deb in build/)
SHELL := /bin/bash
JOBS ?= $(shell nproc)
BUILD := build
TESTBUILD := build-test
FUZZBUILD := build-fuzz
FUZZ_SECONDS ?= 60
PREFIX ?= /usr/local
DESTDIR ?=
PKGDIR ?= $(BUILD)
# The package's compressor (dpkg-deb -Z): xz, or none for a quick one.
DEB_COMPRESS ?= xz
# What building needs; the test and benchmark tools come on top for make test
# and make bench only (debhelper and lintian: make package and its check, which
# a test runs; systemd: systemd-analyze verify of the units; telnet: the
# standalone wall's test caller; libclang-rt-14-dev: clang's libFuzzer, for the
# fuzz targets that make test replays).
BUILD_PACKAGES := cmake ninja-build pkg-config g++ libncurses-dev libtelnet-dev nlohmann-json3-dev libsodium-dev
# chromium with a font and libpng: the wall's web page is checked in a real browser.
# binkd and crashmail: the shared wall's network of boards runs the real mailer and tosser.
TEST_PACKAGES := $(BUILD_PACKAGES) clang libclang-rt-14-dev libvterm-dev libgtest-dev libgmock-dev \
                 tmux dpkg-dev debhelper lintian systemd telnet chromium fonts-dejavu-core libpng-dev binkd crashmail
BENCH_PACKAGES := $(BUILD_PACKAGES) libbenchmark-dev valgrind
PACKAGE_PACKAGES := $(BUILD_PACKAGES) dpkg-dev debhelper
.PHONY: all deps deps-test deps-bench deps-package build demo demo-telnet test fuzz-build fuzz \
        bench install uninstall package clean

all: build

# Installs the Debian packages named in $(1) that are missing (as root), or
# prints the apt-get line to run.
define install_missing
	@missing=""; for p in $(1); do \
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
endef

deps:
	$(call install_missing,$(BUILD_PACKAGES))

deps-test:
	$(call install_missing,$(TEST_PACKAGES))

deps-bench:
	$(call install_missing,$(BENCH_PACKAGES))

deps-package:
	$(call install_missing,$(PACKAGE_PACKAGES))

# The release build is laid out by a profile of callers' visits: a build that
# records one (in $(BUILD)/profile), the visits (again only when that build's
# programs changed), then the programs built with what they recorded.
PROFILE_BUILD := $(BUILD)/profile
PROFILE_DATA := $(CURDIR)/$(PROFILE_BUILD)/data
build: deps
	cmake -S . -B $(PROFILE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORLITH_TESTS=OFF \
	  -DVORLITH_PROFILE=generate -DVORLITH_PROFILE_DIR=$(PROFILE_DATA) >/dev/null
	cmake --build $(PROFILE_BUILD) -j $(JOBS) --target vorlith vorlith-node vorlith-profile-visit
	@if [ ! -f $(PROFILE_DATA)/recorded ] || [ $(PROFILE_BUILD)/vorlith -nt $(PROFILE_DATA)/recorded ] || \
	    [ $(PROFILE_BUILD)/vorlith-node -nt $(PROFILE_DATA)/recorded ]; then \
	  echo "Recording a profile of visits"; rm -rf $(PROFILE_DATA) && mkdir -p $(PROFILE_DATA) && \
	  { $(PROFILE_BUILD)/vorlith-profile-visit $(PROFILE_BUILD) || \
	    { echo "The visits failed: building without a profile"; rm -rf $(PROFILE_DATA); mkdir -p $(PROFILE_DATA); }; } && \
	  touch $(PROFILE_DATA)/recorded; fi
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORLITH_TESTS=OFF \
	  -DVORLITH_PROFILE=use -DVORLITH_PROFILE_DIR=$(PROFILE_DATA) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

# A terminal of fewer than 25 rows has no room for the sysop's screen: the demo
# then runs as a caller on this terminal (tools/run-demo.sh says so at once).
demo: build
	@tools/run-demo.sh $(BUILD)

demo-telnet: build
	@tools/make-demo-node.sh $(BUILD) remote
	@echo "Waiting for a telnet caller on 127.0.0.1:2323 (telnet 127.0.0.1 2323)"
	cd $(BUILD)/demo && SYSTEM=$(CURDIR)/$(BUILD)/demo/ VORLITH_COM1=tcp-listen:127.0.0.1:2323 ../vorlith 1

test: deps-test
	cmake -S . -B $(TESTBUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVORLITH_SANITIZE=ON >/dev/null
	cmake --build $(TESTBUILD) -j $(JOBS)
	cd $(TESTBUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600
	@$(MAKE) --no-print-directory fuzz-build
	cd $(FUZZBUILD) && ctest --output-on-failure -j $(JOBS)

# The fuzz targets need clang's libFuzzer (libclang-rt-14-dev): a build of their own.
fuzz-build: deps-test
	cmake -S . -B $(FUZZBUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_COMPILER=clang++ -DVORLITH_FUZZ=ON -DVORLITH_TESTS=OFF >/dev/null
	cmake --build $(FUZZBUILD) -j $(JOBS) --target fuzzers

fuzz: fuzz-build
	tools/run-fuzzers.sh $(FUZZBUILD) $(FUZZ_SECONDS) $(JOBS)

bench: deps-bench build
	cmake --build $(BUILD) -j $(JOBS) --target vorlith-bench
	$(BUILD)/vorlith-bench

# make install [PREFIX=/usr/local] [DESTDIR=]: what make build made (or the
# build directory BUILD=DIR holds), installed as it is, stripped; nothing is
# built, so sudo make install leaves no file of root's in the build
# directory. The list of installed files stays there, the user's, for
# make uninstall.
INSTALLED := $(BUILD)/installed_files.txt
install:
	@test -x $(BUILD)/vorlith -a -x $(BUILD)/vorlith-node -a -f $(BUILD)/cmake_install.cmake || \
	  { echo "no programs in $(BUILD): make build first (as yourself, not as root)"; exit 1; }
	DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX) --strip
	@mv $(BUILD)/install_manifest.txt $(INSTALLED) && chown --reference=$(BUILD) $(INSTALLED)

# make uninstall: takes away what the last make install put there; the config
# file (under etc/) stays, as the sysop may have changed it.
uninstall:
	@test -f $(INSTALLED) || { echo "no $(INSTALLED): nothing installed from $(BUILD)"; exit 1; }
	@grep -v '/etc/vorlith/' $(INSTALLED) | while IFS= read -r f; do \
	  if [ -e "$(DESTDIR)$$f" ] || [ -L "$(DESTDIR)$$f" ]; then echo "Removing $(DESTDIR)$$f"; rm -f "$(DESTDIR)$$f"; fi; \
	done
	@rm -f $(INSTALLED)

# make package: a Debian package of the programs in $(BUILD), written to
# $(PKGDIR), made by debhelper from debian/ on the CMake install of $(BUILD).
PACKAGE_WORK = $(BUILD)/debian-package
package: deps-package $(if $(filter build,$(BUILD)),build)
	rm -rf $(PACKAGE_WORK) && mkdir -p $(PACKAGE_WORK) $(PKGDIR)
	cp -r debian $(PACKAGE_WORK)/
	cd $(PACKAGE_WORK) && VORLITH_BUILD=$(abspath $(BUILD)) VORLITH_DEB_DIR=$(abspath $(PKGDIR)) \
	  DEB_COMPRESS=$(DEB_COMPRESS) dh binary
	rm -rf $(PACKAGE_WORK)
	@ls $(abspath $(PKGDIR))/vorlith_*.deb

clean:
	rm -rf $(BUILD) $(TESTBUILD) $(FUZZBUILD)

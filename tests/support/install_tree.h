// This build installed as a sysop installs it, for the tests of the package
// and its units. Installing from the build directory writes its install
// manifest there, so the tests that install take turns.
#pragma once

#include <string>

namespace testsupport {

// Held by a test while it installs from the build directory.
class BuildDirTurn {
 public:
  BuildDirTurn();
  ~BuildDirTurn();
  BuildDirTurn(const BuildDirTurn&) = delete;
  BuildDirTurn& operator=(const BuildDirTurn&) = delete;

 private:
  int fd_;
};

// cmake --install of this build under `prefix` (no DESTDIR): the programs in
// PREFIX/bin, the units in PREFIX/lib/systemd/system naming them there, the
// config file in PREFIX/etc/vorlith. Its output, then "exit=N".
std::string InstallBuildUnder(const std::string& prefix);

}  // namespace testsupport

// A directory that only this user can enter (mode 0700) for the two records
// of one visit, removed with everything in it when the object goes: on a
// normal end, on an error and after a signal alike.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace node {

class PrivateDir {
 public:
  PrivateDir() = default;
  ~PrivateDir();
  PrivateDir(const PrivateDir&) = delete;
  PrivateDir& operator=(const PrivateDir&) = delete;

  // Under $TMPDIR where its path suits the door (absolute, no backslash,
  // short enough for SYSTEM), else under /tmp.
  bool Create(std::string& error);
  // A new file (mode 0600) in the directory.
  bool WriteFile(const std::string& name, std::span<const uint8_t> bytes, std::string& error);
  const std::string& Path() const { return path_; }
  void Remove();

 private:
  std::string path_;
};

}  // namespace node

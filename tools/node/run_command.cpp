#include "node/run_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#include "bbs/caller_records.h"
#include "bbs/drop_file.h"
#include "bbs/drop_lines.h"
#include "doorkit/records.h"
#include "node/door_launch.h"
#include "node/node_defaults.h"
#include "node/private_dir.h"

extern char** environ;

namespace node {

namespace {

namespace fs = std::filesystem;

constexpr int kRefused = 2;
constexpr int kFailed = 1;

int Fail(int code, const std::string& message) {
  std::fprintf(stderr, "vorlith-node: %s\n", message.c_str());
  return code;
}

struct RunOptions {
  std::string dropFile;
  std::string wallDir = ".";
  std::string configFile;
  std::string line;  // --line: the caller's line as a VORLITH_COMn value
};

bool ParseOptions(const std::vector<std::string>& args, RunOptions& o, std::string& error) {
  bool haveDropFile = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::string* target = nullptr;
    std::string name = a.substr(0, a.find('='));
    if (name == "--wall") target = &o.wallDir;
    else if (name == "--config") target = &o.configFile;
    else if (name == "--line") target = &o.line;
    if (target != nullptr) {
      if (a.size() > name.size()) {
        *target = a.substr(name.size() + 1);
      } else if (i + 1 < args.size()) {
        *target = args[++i];
      } else {
        error = name + " needs a value";
        return false;
      }
      if (target->empty()) {
        error = name + " needs a value";
        return false;
      }
    } else if (a.starts_with("-") && a != "-") {
      error = "unknown option \"" + a + "\"";
      return false;
    } else if (haveDropFile) {
      error = "one drop file only, not also \"" + a + "\"";
      return false;
    } else {
      o.dropFile = a;
      haveDropFile = true;
    }
  }
  if (!haveDropFile) error = "no drop file given";
  return haveDropFile;
}

// The whole of a regular file, at most `limit` bytes (one more tells it is
// longer); nothing with `error` when it cannot be read.
std::optional<std::string> ReadRegularFile(const std::string& path, size_t limit,
                                           std::string& error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error = path + ": " + (errno == ENOENT ? std::string("no such file") : std::strerror(errno));
    return std::nullopt;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    error = path + ": not a file";
    return std::nullopt;
  }
  std::string bytes;
  char buf[8192];
  while (bytes.size() <= limit) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = path + ": " + std::strerror(errno);
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return bytes;
}

std::string EnvValue(const std::vector<std::string>& env, const std::string& name) {
  for (const std::string& e : env)
    if (e.size() > name.size() && e.compare(0, name.size(), name) == 0 && e[name.size()] == '=')
      return e.substr(name.size() + 1);
  return {};
}

void SetEnv(std::vector<std::string>& env, const std::string& name, const std::string& value) {
  std::erase_if(env, [&](const std::string& e) {
    return e.size() > name.size() && e.compare(0, name.size(), name) == 0 && e[name.size()] == '=';
  });
  env.push_back(name + "=" + value);
}

// Why the door, running as this user, could not store a line in the wall's
// directory: it writes the wall beside the old one and renames it there, and
// it locks vorlith.lck (made there on the first store). Empty when it can.
std::string WallNotWritable(const fs::path& wall) {
  if (::access(wall.c_str(), W_OK | X_OK) != 0)
    return std::string("the door cannot write there (") + std::strerror(errno) +
           "), so no caller's line could be stored";
  const fs::path lock = wall / "vorlith.lck";
  if (::access(lock.c_str(), F_OK) == 0 && ::access(lock.c_str(), R_OK | W_OK) != 0)
    return std::string("the door cannot open vorlith.lck there (") + std::strerror(errno) +
           "), so no caller's line could be stored";
  return {};
}

}  // namespace

int RunDropFile(const std::vector<std::string>& args) {
  // First, so that no signal can end the bridge and leave its directory.
  CatchEndingSignals();

  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::printf("usage: %s\n", kRunUsage);
    return std::fflush(stdout) == 0 ? 0 : kFailed;
  }
  RunOptions o;
  std::string error;
  if (!ParseOptions(args, o, error)) return Fail(kRefused, error + "; usage: " + kRunUsage);

  const std::string fileName = fs::path(o.dropFile).filename().string();
  std::optional<bbs::NamedFormat> named = bbs::FormatFromName(fileName);
  if (!named)
    return Fail(kRefused, o.dropFile +
                              ": not a drop file the door reads (DOOR32.SYS, DOOR.SYS, "
                              "DORINFOn.DEF or CHAIN.TXT, any case)");
  std::optional<std::string> bytes = ReadRegularFile(o.dropFile, bbs::kMaxDropFileBytes, error);
  if (!bytes) return Fail(kRefused, error);
  bbs::DropFileResult read = bbs::ReadDropFile(named->format, *bytes, named->nodeFromName);
  if (!read.caller) {
    std::string where = read.line > 0 ? "line " + std::to_string(read.line) + " " : "";
    return Fail(kRefused, o.dropFile + ": " + where + read.error);
  }
  const bbs::CallerInfo& caller = *read.caller;

  doorkit::NodeConfig config;
  if (!o.configFile.empty()) {
    std::optional<std::string> t = ReadRegularFile(o.configFile, doorkit::kNodeConfigSize, error);
    if (!t) return Fail(kRefused, "--config " + error);
    if (t->size() < doorkit::kNodeConfigSize)
      return Fail(kRefused, "--config " + o.configFile + ": " + std::to_string(t->size()) +
                                " bytes, shorter than a node configuration of " +
                                std::to_string(doorkit::kNodeConfigSize));
    std::copy_n(t->begin(), doorkit::kNodeConfigSize, config.bytes.begin());
  } else {
    ApplyNodeConfigDefaults(config);
  }
  doorkit::DropFile drop;
  ApplyDropFileDefaults(drop);
  bbs::StoreCaller(caller, drop);

  std::error_code ec;
  const fs::path wall = fs::absolute(o.wallDir, ec).lexically_normal();
  if (ec || !fs::is_directory(wall, ec))
    return Fail(kRefused, "--wall " + o.wallDir + ": no such directory");
  // The door stores the caller's line only after they typed it: a wall it
  // cannot write would cost them the line, so it is refused before they start.
  if (std::string why = WallNotWritable(wall); !why.empty())
    return Fail(kRefused, "--wall " + o.wallDir + ": " + why);

  // The caller's line: --line, else the sysop's VORLITH_COMn, else what the
  // drop file hands over.
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  if (caller.line != bbs::CallerLine::Local) {
    const int port = config.GetByte(doorkit::cfg::ComPortNumber);
    if (port < 1 || port > 8)
      return Fail(kRefused, "the node's ComPortNumber " + std::to_string(port) +
                                " is outside 1..8 (--config " + o.configFile + ")");
    const std::string name = "VORLITH_COM" + std::to_string(port);
    const std::string implied = bbs::ImpliedLineSetting(caller);
    if (!o.line.empty()) {
      SetEnv(env, name, o.line);
    } else if (!EnvValue(env, name).empty()) {
      // the sysop's own setting wins
    } else if (!implied.empty()) {
      // Checked here, not only by the door: a closed descriptor would be
      // taken by the first file the door opens.
      if (::fcntl(caller.handle, F_GETFD) < 0)
        return Fail(kRefused, o.dropFile + ": line 2 (comm handle) descriptor " +
                                  std::to_string(caller.handle) +
                                  " is not open: the BBS did not pass the caller's line");
      SetEnv(env, name, implied);
    } else {
      return Fail(kRefused, o.dropFile + ": the caller is remote and the drop file hands over no "
                                         "line: set " + name + " (stdio or stdio,telnet for a "
                                         "caller on standard input and output) or give --line");
    }
  }

  const std::string door = FindDoorProgram();
  if (door.empty())
    return Fail(kFailed, "cannot find the door program vorlith beside vorlith-node or on PATH");

  PrivateDir dir;
  if (!dir.Create(error)) return Fail(kFailed, error);
  config.SetString(doorkit::cfg::DropFileDir, dir.Path());
  // The door runs in the wall's directory, so the capture file lands beside
  // the wall whatever the length or the characters of its path.
  config.SetString(doorkit::cfg::CaptureDir, ".");
  const std::string n = std::to_string(caller.node);
  if (!dir.WriteFile("CONFIG." + n, config.bytes, error) ||
      !dir.WriteFile("RODIVO." + n, drop.bytes, error))
    return Fail(kFailed, error);
  SetEnv(env, "SYSTEM", dir.Path() + "/");

  if (int signo = EndingSignal(); signo != 0) return 128 + signo;
  int code = RunDoor(door, {n}, env, wall.string(), error);
  if (code < 0) return Fail(kFailed, error);
  return code;
}

}  // namespace node

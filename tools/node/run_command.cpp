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
#include "platform/host/settings.h"
#include "node/door_launch.h"
#include "node/failure.h"
#include "node/options.h"
#include "node/read_file.h"
#include "node/node_defaults.h"
#include "node/private_dir.h"

extern char** environ;

namespace node {

namespace {

namespace fs = std::filesystem;

constexpr int kFailed = kFileError;  // the machine failed the visit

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

constexpr OptionSpec kRunOptions[] = {{"--wall", true}, {"--config", true}, {"--line", true}};

RunOptions ParseOptions(const std::vector<std::string>& args) {
  const ParsedArgs parsed = ParseArgs(args, kRunOptions);
  if (parsed.operands.empty()) Refuse(std::string("no drop file given; usage: ") + kRunUsage);
  if (parsed.operands.size() > 1)
    Refuse("one drop file only, not also \"" + parsed.operands[1] + "\"; usage: " + kRunUsage);
  RunOptions o;
  o.dropFile = parsed.operands[0];
  o.wallDir = parsed.Value("--wall").value_or(".");
  o.configFile = parsed.Value("--config").value_or("");
  o.line = parsed.Value("--line").value_or("");
  // Checked here as the door would check it, so that a bad value is named
  // as the sysop gave it, not as the VORLITH_COMn it is handed on in.
  std::string error;
  if (!o.line.empty() && !host::ParseLineSetting("--line", o.line, error)) Refuse(error);
  return o;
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

// The caller as the drop file describes them; refused when the file is not
// one the door reads or says something the door cannot take.
bbs::CallerInfo ReadCaller(const RunOptions& o) {
  const std::string fileName = fs::path(o.dropFile).filename().string();
  std::optional<bbs::NamedFormat> named = bbs::FormatFromName(fileName);
  if (!named)
    Refuse(o.dropFile +
           ": not a drop file the door reads (DOOR32.SYS, DOOR.SYS, "
           "DORINFOn.DEF or CHAIN.TXT, any case)");
  const std::string bytes = ReadRegularFile(o.dropFile, bbs::kMaxDropFileBytes, kRefused);
  bbs::DropFileResult read = bbs::ReadDropFile(named->format, bytes, named->nodeFromName);
  if (!read.caller) {
    std::string where = read.line > 0 ? "line " + std::to_string(read.line) + " " : "";
    Refuse(o.dropFile + ": " + where + read.error);
  }
  return *read.caller;
}

// The node's configuration: the sysop's --config file, else the defaults.
doorkit::NodeConfig LoadNodeConfig(const RunOptions& o) {
  doorkit::NodeConfig config;
  if (o.configFile.empty()) {
    ApplyNodeConfigDefaults(config);
    return config;
  }
  std::string t;
  try {
    t = ReadRegularFile(o.configFile, doorkit::kNodeConfigSize, kRefused);
  } catch (const Failure& f) {
    Refuse("--config " + f.message);
  }
  if (t.size() < doorkit::kNodeConfigSize)
    Refuse("--config " + o.configFile + ": " + std::to_string(t.size()) +
           " bytes, shorter than a node configuration of " +
           std::to_string(doorkit::kNodeConfigSize));
  std::copy_n(t.begin(), doorkit::kNodeConfigSize, config.bytes.begin());
  return config;
}

// The wall's directory as an absolute path, refused when the door could not
// store a line there: that would cost the caller the line they typed, so it
// is refused before they start.
fs::path CheckWall(const RunOptions& o) {
  std::error_code ec;
  const fs::path wall = fs::absolute(o.wallDir, ec).lexically_normal();
  if (ec || !fs::is_directory(wall, ec)) Refuse("--wall " + o.wallDir + ": no such directory");
  if (std::string why = WallNotWritable(wall); !why.empty())
    Refuse("--wall " + o.wallDir + ": " + why);
  return wall;
}

// Sets the door's VORLITH_COMn for a remote caller: --line, else the sysop's
// own VORLITH_COMn, else what the drop file hands over.
void ChooseLine(const RunOptions& o, const bbs::CallerInfo& caller,
                const doorkit::NodeConfig& config, std::vector<std::string>& env) {
  if (caller.line == bbs::CallerLine::Local) return;
  const int port = config.GetByte(doorkit::cfg::ComPortNumber);
  if (port < 1 || port > 8)
    Refuse("the node's ComPortNumber " + std::to_string(port) + " is outside 1..8 (--config " +
           o.configFile + ")");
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
      Refuse(o.dropFile + ": line 2 (comm handle) descriptor " + std::to_string(caller.handle) +
             " is not open: the BBS did not pass the caller's line");
    SetEnv(env, name, implied);
  } else {
    Refuse(o.dropFile + ": the caller is remote and the drop file hands over no line: set " +
           name + " (stdio or stdio,telnet for a caller on standard input and output) or give "
           "--line");
  }
}

// Writes the node's two records for the door into `dir` and points the door
// at them.
void WriteDoorRecords(PrivateDir& dir, doorkit::NodeConfig& config, const doorkit::DropFile& drop,
                      const std::string& node, std::vector<std::string>& env) {
  std::string error;
  if (!dir.Create(error)) throw Failure{kFailed, error};
  config.SetString(doorkit::cfg::DropFileDir, dir.Path());
  // The door runs in the wall's directory, so the capture file lands beside
  // the wall whatever the length or the characters of its path.
  config.SetString(doorkit::cfg::CaptureDir, ".");
  if (!dir.WriteFile("CONFIG." + node, config.bytes, error) ||
      !dir.WriteFile("RODIVO." + node, drop.bytes, error))
    throw Failure{kFailed, error};
  SetEnv(env, "SYSTEM", dir.Path() + "/");
}

int Visit(const RunOptions& o) {
  const bbs::CallerInfo caller = ReadCaller(o);
  doorkit::NodeConfig config = LoadNodeConfig(o);
  doorkit::DropFile drop;
  ApplyDropFileDefaults(drop);
  bbs::StoreCaller(caller, drop);
  const fs::path wall = CheckWall(o);

  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  ChooseLine(o, caller, config, env);

  const std::string door = FindDoorProgram();
  if (door.empty())
    throw Failure{kFailed, "cannot find the door program vorlith beside vorlith-node or on PATH"};

  PrivateDir dir;
  const std::string node = std::to_string(caller.node);
  WriteDoorRecords(dir, config, drop, node, env);

  if (int signo = EndingSignal(); signo != 0) return 128 + signo;
  std::string error;
  int code = RunDoor(door, {node}, env, wall.string(), error);
  if (code < 0) throw Failure{kFailed, error};
  return code;
}

}  // namespace

int RunDropFile(const std::vector<std::string>& args) {
  // First, so that no signal can end the bridge and leave its directory.
  CatchEndingSignals();

  try {
    return Visit(ParseOptions(args));
  } catch (const Failure& f) {
    return Fail(f.code, f.message);
  }
}

}  // namespace node

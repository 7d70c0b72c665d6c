#include "node/run_command.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#include "bbs/caller_records.h"
#include "bbs/drop_file.h"
#include "bbs/drop_lines.h"
#include "doorkit/records.h"
#include "history/history_file.h"
#include "platform/dosfile.h"
#include "platform/plain_file.h"
#include "platform/host/settings/settings.h"
#include "node/door_launch.h"
#include "node/bridge_config.h"
#include "node/failure.h"
#include "node/guest_caller.h"
#include "node/options.h"
#include "node/read_file.h"
#include "node/node_defaults.h"
#include "node/private_dir.h"
#include "node/store_watch.h"
#include "node/visit_log.h"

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
  int node = 0;      // --node: over what the drop file says; 0 when not given
};

constexpr OptionRule kRunOptions[] = {
    {"--wall", true}, {"--config", true}, {"--line", true}, {"--node", true}};

// --node N: 1..255, the door's node numbers.
int NodeOption(const std::string& value) {
  const bool digits = !value.empty() && value.size() <= 3 &&
                      std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
  const int node = digits ? std::stoi(value) : 0;
  if (node < 1 || node > 255)
    Refuse("--node " + host::PrintableSettingValue(value) + ": a node number 1..255");
  return node;
}

// `guest`: no drop file, a caller of a wall with no BBS.
RunOptions ParseOptions(const std::vector<std::string>& args, bool guest) {
  const ParsedArgs parsed = ParseArgs(args, kRunOptions);
  const std::string usage = std::string("; usage: ") + (guest ? kGuestUsage : kRunUsage);
  RunOptions o;
  if (guest) {
    if (!parsed.operands.empty()) Refuse("no drop file for a guest, not \"" + parsed.operands[0] + "\"" + usage);
  } else {
    if (parsed.operands.empty()) Refuse("no drop file given" + usage);
    if (parsed.operands.size() > 1) Refuse("one drop file only, not also \"" + parsed.operands[1] + "\"" + usage);
    o.dropFile = parsed.operands[0];
  }
  o.wallDir = parsed.Value("--wall").value_or(".");
  o.configFile = parsed.Value("--config").value_or("");
  o.line = parsed.Value("--line").value_or("");
  if (const std::optional<std::string> n = parsed.Value("--node")) o.node = NodeOption(*n);
  // Checked here as the door would check it, so that a bad value is named
  // as the sysop gave it, not as the VORLITH_COMn it is handed on in.
  std::string error;
  if (!o.line.empty() && !host::ParseLineSetting("--line", o.line, error)) Refuse(error);
  return o;
}

// Why the door, running as this user, could not use a file of the wall's
// directory the way its store does, when the file is there: a plain file (no
// link, FIFO or directory) that it may open with `access`. Empty when it can.
std::string FileNotUsable(const fs::path& wall, const char* dosName, int access, const char* use) {
  // Found as the door finds it, in any letters (a wall made by a DOS-born tool).
  const fs::path file = platform::FindInHostDirectory(wall.string(), dosName);
  const std::string nameText = file.filename().string();
  const char* name = nameText.c_str();
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0)
    return errno == ENOENT ? std::string() : std::string("the door cannot look at ") + name + " there (" +
                                                 std::strerror(errno) + ")";
  if (!S_ISREG(st.st_mode)) {
    const int kind = S_ISLNK(st.st_mode) ? ELOOP : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return std::string(name) + " there is " + platform::PlainFileRefusal(kind);
  }
  if (::faccessat(AT_FDCWD, file.c_str(), access, AT_EACCESS) != 0)
    return std::string("the door cannot ") + use + " " + name + " there (" + std::strerror(errno) + ")";
  return {};
}

// Why the door, running as this user, could not store a line in the wall's
// directory, checked the way the store will use it: it reads the wall and
// writes the new one beside it (renamed over it: the directory must be
// writable, the old wall too, as the door keeps a read-only wall), it locks
// vorlith.lck (made there on the first store) and appends to the history.
// Empty when it can.
std::string WallNotWritable(const fs::path& wall, bool keepsHistory) {
  if (::faccessat(AT_FDCWD, wall.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
    return std::string("the door cannot write there (") + std::strerror(errno) +
           "), so no caller's line could be stored";
  std::string why = FileNotUsable(wall, "vorlith.dat", R_OK | W_OK, "replace");
  if (why.empty()) why = FileNotUsable(wall, "vorlith.lck", R_OK | W_OK, "open");
  if (why.empty() && keepsHistory) why = FileNotUsable(wall, history::kHistoryFileName, R_OK | W_OK, "append to");
  return why.empty() ? why : why + ", so no caller's line could be stored";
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

// The wall's directory as an absolute path, refused when the door could not
// store a line there: that would cost the caller the line they typed, so it
// is refused before they start.
fs::path CheckWall(const RunOptions& o, bool keepsHistory) {
  std::error_code ec;
  const fs::path wall = fs::absolute(o.wallDir, ec).lexically_normal();
  if (ec || !fs::is_directory(wall, ec)) Refuse("--wall " + o.wallDir + ": no such directory");
  if (std::string why = WallNotWritable(wall, keepsHistory); !why.empty())
    Refuse("--wall " + o.wallDir + ": " + why);
  return wall;
}

// What a descriptor a BBS handed over is, when it is not a caller's socket or
// terminal; empty when it is one.
std::string NotACallersLine(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return "not open";
  // A listening or datagram socket has no caller on it (the door would end at
  // once, as on a hang-up, and the BBS would count a visit).
  int type = 0, listening = 0;
  socklen_t size = sizeof type;
  if (S_ISSOCK(st.st_mode) && ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) == 0 && type != SOCK_STREAM)
    return "a socket that carries no connection";
  size = sizeof listening;
  if (S_ISSOCK(st.st_mode) && ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 && listening)
    return "a listening socket";
  if (S_ISSOCK(st.st_mode) || ::isatty(fd)) return {};
  if (S_ISFIFO(st.st_mode)) return "a pipe";
  if (S_ISREG(st.st_mode)) return "a file";
  if (S_ISDIR(st.st_mode)) return "a directory";
  return "a device that is no terminal";
}

// The line the drop file hands over, as a VORLITH_COMn value: its handle,
// checked here, not only by the door (a closed descriptor would be taken by
// the first file the door opens, and a pipe is the BBS's own output).
std::string HandedOverLine(const RunOptions& o, const bbs::CallerInfo& caller, const std::string& name) {
  const std::string implied = bbs::ImpliedLineSetting(caller);
  if (implied.empty())
    Refuse(o.dropFile + ": the caller is remote and the drop file hands over no line: give --line "
           "(stdio or stdio,telnet for a caller on standard input and output, fd:N for a socket "
           "the BBS passes) or set " + name);
  const std::string what = NotACallersLine(caller.handle);
  if (what == "not open")
    Refuse(o.dropFile + ": line 2 (comm handle) descriptor " + std::to_string(caller.handle) +
           " is not open: the BBS did not pass the caller's line");
  if (!what.empty())
    Refuse(o.dropFile + ": line 2 (comm handle) descriptor " + std::to_string(caller.handle) + " is " +
           what + ", not the caller's socket or terminal");
  return implied;
}

// Sets the door's VORLITH_COMn: --line, else the sysop's own VORLITH_COMn,
// decide the caller's line over whatever the drop file says (a BBS that
// writes "local" for every caller, or no handle), and make the caller remote;
// else a remote caller's line is what the drop file hands over.
void ChooseLine(const RunOptions& o, bbs::CallerInfo& caller, const BridgeConfig& bridge,
                std::vector<std::string>& env) {
  const doorkit::NodeConfig& config = bridge.config;
  const int port = config.GetByte(doorkit::cfg::ComPortNumber);
  const bool portInRange = port >= 1 && port <= 8;
  const std::string name = "VORLITH_COM" + std::to_string(port);
  const bool sysopsLine = !o.line.empty() || (portInRange && !EnvValue(env, name).empty());
  if (caller.line == bbs::CallerLine::Local && !sysopsLine) return;
  if (!portInRange)
    Refuse("the node's ComPortNumber " + std::to_string(port) + " is outside 1..8 (" +
           (bridge.path.empty() ? std::string("no config file") : bridge.path) + ")");
  if (!o.line.empty()) {
    SetEnv(env, name, o.line);
  } else if (!sysopsLine) {
    SetEnv(env, name, HandedOverLine(o, caller, name));
  }
  if (caller.line == bbs::CallerLine::Local) caller.line = bbs::CallerLine::Remote;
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

// The door's environment: this process's, with the config file's settings
// where it sets none.
std::vector<std::string> DoorEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  return env;
}

// Whether the door will keep the history, as it reads VORLITH_HISTORY (a bad
// value stops the door, which says so).
bool DoorKeepsHistory(const std::vector<std::string>& env) {
  host::DoorSettings settings;
  std::string error;
  if (EnvHas(env, "VORLITH_HISTORY")) host::ReadSetting("VORLITH_HISTORY", EnvValue(env, "VORLITH_HISTORY"), settings, error);
  return settings.history;
}

int Visit(const RunOptions& o, std::vector<std::string>& env, VisitReport& report) {
  const BridgeConfig bridge = LoadBridgeConfig(o.configFile, env);
  AddConfigSettings(bridge, env);
  ReadToolSettingsOf(env, host::kLogSettings);  // a bad value refuses the visit
  bbs::CallerInfo caller = o.dropFile.empty() ? GuestCaller(bridge, env) : ReadCaller(o);
  if (o.node != 0) caller.node = o.node;
  report.node = caller.node;
  report.user = caller.userName;
  doorkit::NodeConfig config = bridge.config;
  const fs::path wall = CheckWall(o, DoorKeepsHistory(env));
  ChooseLine(o, caller, bridge, env);
  doorkit::DropFile drop = ConfiguredDropFile(bridge);
  bbs::StoreCaller(caller, drop);
  const int port = config.GetByte(doorkit::cfg::ComPortNumber);
  report.line = caller.line == bbs::CallerLine::Local ? "local" : EnvValue(env, "VORLITH_COM" + std::to_string(port));

  const std::string door = FindDoorProgram();
  if (door.empty())
    throw Failure{kFailed, "cannot find the door program vorlith beside vorlith-node or on PATH"};

  PrivateDir dir;
  const std::string node = std::to_string(caller.node);
  WriteDoorRecords(dir, config, drop, node, env);

  if (int signo = EndingSignal(); signo != 0) return 128 + signo;
  const StoreWatch watch(wall.string(), DoorKeepsHistory(env));
  const auto started = std::chrono::steady_clock::now();
  std::string error;
  const int code = RunDoor(door, {node}, env, wall.string(), error);
  if (code < 0) throw Failure{kFailed, error};
  report.seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count();
  report.exitCode = code;
  report.stored = watch.Stored(caller.node);
  return code;
}

int Bridge(const RunOptions& o) {
  std::vector<std::string> env = DoorEnvironment();
  VisitReport report;
  try {
    const int code = Visit(o, env, report);
    if (report.exitCode) LogVisit(report, env);
    return code;
  } catch (const Failure& f) {
    report.refused = f.message;
    LogVisit(report, env);
    return Fail(f.code, f.message);
  }
}

}  // namespace

int RunDropFile(const std::vector<std::string>& args) {
  // First, so that no signal can end the bridge and leave its directory.
  CatchEndingSignals();
  try {
    return Bridge(ParseOptions(args, false));
  } catch (const Failure& f) {
    return Fail(f.code, f.message);
  }
}

int GuestCommand(const std::vector<std::string>& args) {
  CatchEndingSignals();
  try {
    return Bridge(ParseOptions(args, true));
  } catch (const Failure& f) {
    return Fail(f.code, f.message);
  }
}

}  // namespace node

#include "node/wall_commands.h"

#include <langinfo.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <optional>

#include "charset/cp437.h"
#include "doorkit/startup.h"
#include "doorkit/text_helpers.h"
#include "history/door_history.h"
#include "history/history_file.h"
#include "network/board_key.h"
#include "network/wall_sync.h"
#include "node/bridge_config.h"
#include "node/failure.h"
#include "node/history_listing.h"
#include "node/options.h"
#include "node/pending_file.h"
#include "node/shared_wall.h"
#include "node/wall_page.h"
#include "node/wall_view.h"
#include "platform/dos_reason.h"
#include "platform/dosfile.h"
#include "wall/wall.h"

namespace node {

namespace {

namespace fs = std::filesystem;

constexpr int kWallSize = 10;
constexpr size_t kPostsOnWallPage = 10;
constexpr const char* kWallDosName = ".\\vorlith.dat";
constexpr const char* kLockDosName = ".\\vorlith.lck";

int Report(const Failure& f) {
  std::fprintf(stderr, "vorlith-node: %s\n", f.message.c_str());
  return f.code;
}

// [DIR] and the options of one command.
struct CommandLine {
  std::vector<std::string> positional;
  std::optional<std::string> format, output, last, charset;
  bool utf8 = false;
};

constexpr OptionRule kWallOptions[] = {
    {"--format", true}, {"--output", true}, {"--utf8", false}, {"--charset", true}};
constexpr OptionRule kHistoryOptions[] = {{"--format", true}, {"--output", true}, {"--last", true}};

CommandLine Parse(const std::vector<std::string>& args, std::span<const OptionRule> options) {
  const ParsedArgs parsed = ParseArgs(args, options);
  CommandLine c;
  c.positional = parsed.operands;
  c.format = parsed.Value("--format");
  c.output = parsed.Value("--output");
  c.last = parsed.Value("--last");
  c.charset = parsed.Value("--charset");
  c.utf8 = parsed.Flag("--utf8");
  return c;
}

std::string Directory(const std::vector<std::string>& positional, size_t withDir) {
  const std::string dir = positional.size() == withDir ? positional[0] : ".";
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) FileFailure("no directory " + dir);
  return dir;
}

// The host path of a file of the wall's directory, found as the door finds it.
std::string HostPath(const char* dosName) {
  std::string path;
  errno = 0;
  if (int err = platform::MapDosName(dosName, path))
    FileFailure(std::string("cannot find the place of ") + dosName + ": " + platform::DosReason(err, errno));
  return path;
}

std::string AbsoluteOutput(const std::optional<std::string>& output) {
  if (!output) return {};
  if (output->empty()) Refuse("--output needs a file name");
  return fs::absolute(*output).lexically_normal().string();
}

// Bytes as a terminal shows them: CP437 as it is, or each glyph in UTF-8 (the
// controls below 32 kept as they are when `keepControls`).
std::string ForTerminal(const std::string& cp437, bool utf8, bool keepControls) {
  if (!utf8) return cp437;
  std::string out;
  for (char c : cp437) {
    const auto b = static_cast<uint8_t>(c);
    if (b < 32 && keepControls) out += c;
    else charset::AppendUtf8(out, charset::Cp437ToUnicode(b));
  }
  return out;
}

std::string PlainScreen(const WallView& view, bool utf8) {
  std::string out;
  for (const ScreenRow& row : view.rows) {
    std::string line;
    for (const Cell& cell : row) {
      // A control glyph would be a control on the sysop's CP437 terminal.
      const bool control = cell.ch < 32 || cell.ch == 127;
      line += static_cast<char>(control && !utf8 ? '?' : cell.ch);
    }
    line.erase(line.find_last_not_of(' ') + 1);
    out += ForTerminal(line, utf8, false) + "\n";
  }
  return out;
}

std::string HostUser() {
  if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_name != nullptr) return pw->pw_name;
  return "uid " + std::to_string(::getuid());
}

// Runs `body` on the emulated PC of `dir`; a Failure inside comes out as one.
void InDirectory(const std::string& dir, const std::function<void()>& body) {
  std::optional<Failure> failed;
  const std::string stopped = OnEmulatedPc(dir, [&]() -> std::string {
    try {
      body();
    } catch (const Failure& f) {
      failed = f;
    }
    return {};
  });
  if (failed) throw *failed;
  if (!stopped.empty()) FileFailure(stopped);
}

// Whether the text goes out in UTF-8: as --charset (or --utf8) says, else
// for the plain text as the terminal's locale does; ANSI stays the CP437 a
// caller's BBS terminal takes unless told.
bool OutputUtf8(const CommandLine& c, const std::string& format) {
  if (c.charset) {
    if (*c.charset != "utf8" && *c.charset != "cp437")
      Refuse("--charset must be utf8 or cp437, not '" + *c.charset + "'");
    if (c.utf8 && *c.charset == "cp437") Refuse("--utf8 and --charset cp437 ask for two charsets");
    return *c.charset == "utf8";
  }
  if (c.utf8 || format != "text") return c.utf8;
  std::setlocale(LC_CTYPE, "");
  return std::string_view(nl_langinfo(CODESET)) == "UTF-8";
}

}  // namespace

int WallCommand(const std::vector<std::string>& args) {
  try {
    const CommandLine c = Parse(args, kWallOptions);
    if (c.positional.size() > 1) Refuse(std::string("usage: ") + kWallUsage);
    const std::string format = c.format.value_or("ansi");
    if (format != "ansi" && format != "text" && format != "html")
      Refuse("--format must be ansi, text or html, not '" + format + "'");
    const bool utf8 = OutputUtf8(c, format);
    const std::string dir = Directory(c.positional, 1);
    const std::string output = AbsoluteOutput(c.output);
    InDirectory(dir, [&] {
      WallView view;
      // The web page of a board nobody has written on yet is the page of an
      // empty wall: a page made every few minutes must not fail until then.
      std::string error = ShowWallOfDirectory(view);
      if (!error.empty() && !(format == "html" && view.absent)) FileFailure(error);
      std::string text;
      if (format == "ansi") text = ForTerminal(view.callerBytes, utf8, true) + "\x1b[0m";
      else if (format == "text") text = PlainScreen(view, utf8);
      else text = HtmlPage("Vorlith: the wall", &view, NewestPublicPosts(HostPath(history::kHistoryDosName), kPostsOnWallPage));
      Delivery out(c.output, output);
      out.Write(text);
      out.Finish();
    });
    return 0;
  } catch (const Failure& f) {
    return Report(f);
  }
}

int HistoryCommand(const std::vector<std::string>& args) {
  try {
    const CommandLine c = Parse(args, kHistoryOptions);
    if (c.positional.size() > 1) Refuse(std::string("usage: ") + kHistoryUsage);
    const std::string format = c.format.value_or("text");
    if (format != "text" && format != "html" && format != "json")
      Refuse("--format must be text, html or json, not '" + format + "'");
    size_t last = SIZE_MAX;
    if (c.last) {
      int32_t n = 0;
      if (!doorkit::ParseNumber(*c.last, n) || n < 1) Refuse("--last must be a number from 1 up, not '" + *c.last + "'");
      last = static_cast<size_t>(n);
    }
    const std::string dir = Directory(c.positional, 1);
    const std::string output = AbsoluteOutput(c.output);
    InDirectory(dir, [&] {
      Delivery out(c.output, output);
      WriteHistoryListing(HostPath(history::kHistoryDosName), format, last, out);
      out.Finish();
    });
    return 0;
  } catch (const Failure& f) {
    return Report(f);
  }
}

namespace {

// The wall as the door writes it, ten lines of at most 255 characters. Anything
// else (a hand-edited wall) would not come back as it was after the rewrite
// (a long line cut, missing lines made blank): a FileFailure, nothing changed.
std::vector<std::string> ReadTenLines() {
  platform::TextFile wall;
  platform::Assign(wall, kWallDosName);
  wall.inputLimit = wall::kWallReadLimit;
  errno = 0;
  if (int err = platform::Reset(wall))
    FileFailure(err == 2 ? "no wall here (vorlith.dat)" : "cannot read vorlith.dat: " + platform::DosReason(err, errno));
  std::vector<std::string> lines;
  bool longLine = false;
  while (!platform::Eof(wall) && lines.size() <= kWallSize) {
    std::string line;
    errno = 0;
    if (int err = platform::ReadLn(wall, line)) {
      platform::Close(wall);
      FileFailure("cannot read vorlith.dat: " + platform::DosReason(err, errno));
    }
    longLine = longLine || wall.lineCut;
    lines.push_back(line);
  }
  // The read stops at the limit as at an end: a file that long is no wall.
  longLine = longLine || wall.inputRead >= wall.inputLimit;
  platform::Close(wall);
  if (lines.size() > kWallSize) FileFailure("vorlith.dat holds more than ten lines; nothing changed");
  if (longLine) FileFailure("vorlith.dat holds a line longer than 255 characters; nothing changed");
  if (lines.size() < kWallSize)
    FileFailure("vorlith.dat holds " + std::to_string(lines.size()) + " lines, not ten; nothing changed");
  return lines;
}

void RecordRemoval(int32_t n, const std::string& removed) {
  history::Entry entry;
  entry.time = history::IsoTime(std::time(nullptr));
  entry.node = 0;
  entry.user = HostUser();
  entry.bytes = removed;
  entry.removed = n;
  if (std::string error = history::Append(HostPath(history::kHistoryDosName), entry); !error.empty())
    FileFailure("history not written, wall not changed (" + error + "); VORLITH_HISTORY=off removes without a record");
}

void WriteTenLines(const std::vector<std::string>& lines) {
  platform::TextFile wall;
  platform::Assign(wall, kWallDosName);
  errno = 0;
  int err = platform::Rewrite(wall);
  for (size_t i = 0; err == 0 && i < lines.size(); ++i) err = platform::WriteLn(wall, lines[i]);
  int errnoAfter = errno;
  const int closed = wall.fd >= 0 ? platform::Close(wall) : 0;
  if (err == 0) {
    err = closed;
    errnoAfter = errno;
  }
  if (err != 0) FileFailure("cannot write vorlith.dat: " + platform::DosReason(err, errnoAfter) + "; the old wall stays");
}

// Takes line n off the wall of the emulated PC's directory, under the wall's
// lock. A lock file made here for a removal that then fails is removed again,
// still locked, so a directory with no wall is left as it was.
void RemoveLine(int32_t n, bool recordIt) {
  const std::string lockPath = HostPath(kLockDosName);
  struct stat st;
  const bool lockWasThere = ::lstat(lockPath.c_str(), &st) == 0;
  platform::FileLock lock;
  errno = 0;
  if (int err = lock.Acquire(kLockDosName))
    FileFailure("cannot lock the wall (vorlith.lck: " + platform::DosReason(err, errno) + "); nothing changed");
  try {
    std::vector<std::string> lines = ReadTenLines();
    const std::string removed = lines[n - 1];
    lines.erase(lines.begin() + (n - 1));
    lines.insert(lines.begin(), " ");
    // Recorded before the wall changes, as a store is: a crash between the
    // two leaves the record of a removal that did not happen, never a
    // removal without its record.
    if (recordIt) RecordRemoval(n, removed);
    WriteTenLines(lines);
  } catch (const Failure&) {
    if (!lockWasThere) ::unlink(lockPath.c_str());
    throw;
  }
}

// A shared wall's line goes by a removal signed by the board (sent to every
// board when the post is this board's own, else kept on this board only) or
// by a moderator of the network (sent, and holding everywhere).
int RemoveSharedPost(const std::string& dir, int line, const ParsedArgs& parsed, const std::vector<std::string>& env) {
  ftn::RemovalRequest request;
  request.line = line;
  request.who = HostUser();
  request.why = parsed.Value("--why").value_or("");
  const std::optional<std::string> moderator = parsed.Value("--moderator"), key = parsed.Value("--moderator-key");
  if (moderator.has_value() != key.has_value()) Refuse("--moderator and --moderator-key go together");
  if (moderator) {
    bool created = false;
    if (std::string error = ftn::LoadBoardKey(*key, false, request.moderatorKey, created); !error.empty())
      FileFailure(error);
    request.moderator = *moderator;
  }
  ftn::WallUpdate update;
  if (std::string error = ftn::RemoveFromSharedWall(SharedWallSettings(dir, env), request, update); !error.empty())
    FileFailure(error);
  const std::string text = update.removalLocalOnly
                               ? "post " + update.removedId + " hidden on this board only: only its own board or a moderator removes it everywhere\n"
                               : "post " + update.removedId + " removed; the next sync sends the removal\n";
  std::fputs(text.c_str(), stdout);
  return std::fflush(stdout) == 0 ? 0 : kFileError;
}

}  // namespace

int RemoveCommand(const std::vector<std::string>& args) {
  try {
    static constexpr OptionRule kRemoveOptions[] = {
        {"--why", true}, {"--moderator", true}, {"--moderator-key", true}, {"--config", true}};
    const ParsedArgs parsed = ParseArgs(args, kRemoveOptions);
    const std::vector<std::string>& words = parsed.operands;
    if (words.empty() || words.size() > 2) Refuse(std::string("usage: ") + kRemoveUsage);
    const std::string& number = words.back();
    int32_t n = 0;
    if (!doorkit::ParseNumber(number, n) || n < 1 || n > kWallSize)
      Refuse("N must be a wall line from 1 to 10 (1 is the top line of vorlith.dat, the oldest), not '" + number + "'");
    const std::string dir = Directory(std::vector<std::string>(words.begin(), words.end() - 1), 1);
    const std::vector<std::string> env = ConfiguredEnvironment(parsed.Value("--config").value_or(""));
    if (SharedWallOn(env)) return RemoveSharedPost(dir, n, parsed, env);
    const bool recordIt = HistoryOn(env);
    InDirectory(dir, [&] { RemoveLine(n, recordIt); });
    return 0;
  } catch (const Failure& f) {
    return Report(f);
  }
}

}  // namespace node

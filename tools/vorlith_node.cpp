// vorlith-node: makes, shows and edits the two BBS record files of a node,
// CONFIG.<node> (10000 bytes) and RODIVO.<node> (1453 bytes).
//
//   vorlith-node create DIR NODE [Field=Value ...]
//   vorlith-node show FILE
//   vorlith-node set FILE Field=Value ...
//   vorlith-node run DROPFILE ...   (node/run_command.h)
//   vorlith-node wall | history | remove ...   (node/wall_commands.h)
//
// Every value is checked before any file is touched, and files are written
// beside their final name and renamed over it (node/pending_file.h), so a
// refused command or a full disk never leaves a half-written record. Exit code 2 for a refused command,
// 1 for a file that cannot be read or written.

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "doorkit/records.h"
#include "doorkit/startup.h"
#include "doorkit/text_helpers.h"
#include "node/failure.h"
#include "node/node_defaults.h"
#include "node/pending_file.h"
#include "node/run_command.h"
#include "node/wall_commands.h"

namespace fs = std::filesystem;
using doorkit::FieldDef;
using doorkit::FieldType;
using node::FileFailure;
using node::Failure;
using node::kFileError;
using node::PendingFile;
using node::Refuse;

namespace {

enum class Which { NodeConfig, DropFile };

std::span<const FieldDef> FieldsOf(Which w) {
  return w == Which::NodeConfig ? doorkit::NodeConfigFields() : doorkit::DropFileFields();
}

size_t SizeOf(Which w) {
  return w == Which::NodeConfig ? doorkit::kNodeConfigSize : doorkit::kDropFileSize;
}

struct FoundField {
  Which which;
  FieldDef def;
};

std::optional<FoundField> FindField(std::string_view name) {
  for (Which w : {Which::NodeConfig, Which::DropFile})
    for (const FieldDef& f : FieldsOf(w))
      if (name == f.name) return FoundField{w, f};
  return std::nullopt;
}

// One Field=Value from the command line, checked and ready to store.
struct Assignment {
  FoundField field;
  std::string text;  // strings
  int64_t integer = 0;
  double real = 0;
};

int64_t ParseInteger(const std::string& name, std::string_view value, int64_t lo, int64_t hi) {
  int32_t v = 0;
  if (!doorkit::ParseNumber(value, v) || v < lo || v > hi)
    Refuse(name + ": \"" + std::string(value) + "\" is not a number in " + std::to_string(lo) +
           ".." + std::to_string(hi));
  return v;
}

Assignment ParseAssignment(std::string_view arg) {
  size_t eq = arg.find('=');
  if (eq == std::string_view::npos) Refuse("expected Field=Value, got \"" + std::string(arg) + "\"");
  std::string name(arg.substr(0, eq));
  std::string_view value = arg.substr(eq + 1);
  std::optional<FoundField> found = FindField(name);
  if (!found) Refuse("unknown field \"" + name + "\"");

  Assignment a{*found, {}, 0, 0};
  switch (found->def.type) {
    case FieldType::Byte:
      a.integer = ParseInteger(name, value, 0, 255);
      break;
    case FieldType::Boolean:
      if (value != "0" && value != "1") Refuse(name + ": a Boolean is 0 or 1, not \"" + std::string(value) + "\"");
      a.integer = value == "1";
      break;
    case FieldType::Longint:
      a.integer = ParseInteger(name, value, INT32_MIN, INT32_MAX);
      break;
    case FieldType::Double: {
      std::string s(value);
      char* end = nullptr;
      double d = s.empty() ? 0 : std::strtod(s.c_str(), &end);
      if (s.empty() || end != s.c_str() + s.size() || !std::isfinite(d))
        Refuse(name + ": \"" + s + "\" is not a finite number");
      a.real = d;
      break;
    }
    case FieldType::String:
      if (value.size() > found->def.maxLen)
        Refuse(name + ": text of " + std::to_string(value.size()) + " characters, room for " +
               std::to_string(found->def.maxLen));
      a.text = std::string(value);
      break;
  }
  return a;
}

template <size_t N>
void Store(doorkit::Record<N>& r, const Assignment& a) {
  const FieldDef& f = a.field.def;
  switch (f.type) {
    case FieldType::Byte: r.SetByte(f, static_cast<uint8_t>(a.integer)); break;
    case FieldType::Boolean: r.SetBool(f, a.integer != 0); break;
    case FieldType::Longint: r.SetLong(f, static_cast<int32_t>(a.integer)); break;
    case FieldType::Double: r.SetDouble(f, a.real); break;
    case FieldType::String: r.SetString(f, a.text); break;
  }
}

std::string FormatDouble(double d) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, d);  // the shortest form that reads back
  return std::string(buf, res.ptr);
}

template <size_t N>
std::string FormatField(const doorkit::Record<N>& r, const FieldDef& f) {
  switch (f.type) {
    case FieldType::Byte: return std::to_string(r.GetByte(f));
    case FieldType::Boolean: return r.GetBool(f) ? "1" : "0";
    case FieldType::Longint: return std::to_string(r.GetLong(f));
    case FieldType::Double: return FormatDouble(r.GetDouble(f));
    case FieldType::String: return r.GetString(f);
  }
  return {};
}

std::vector<uint8_t> ReadWholeFile(const fs::path& path) {
  // A device or a pipe could be read for ever (or block): only files are records.
  std::error_code ec;
  if (!fs::exists(path, ec)) FileFailure(path.string() + " does not exist");
  if (!fs::is_regular_file(path, ec)) FileFailure("cannot read " + path.string() + ": not a file");
  std::ifstream in(path, std::ios::binary);
  if (!in) FileFailure("cannot read " + path.string());
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) FileFailure("cannot read " + path.string());
  return bytes;
}

const std::string kUsage =
    std::string("usage: vorlith-node create DIR NODE [Field=Value ...]\n"
                "       vorlith-node show FILE\n"
                "       vorlith-node set FILE Field=Value ...\n"
                "       ") + node::kRunUsage + "\n       " + node::kWallUsage + "\n       " +
    node::kHistoryUsage + "\n       " + node::kRemoveUsage + "\n";

// A refused command gets one line, as every error does.
void Usage() {
  Refuse("usage: vorlith-node create DIR NODE [Field=Value ...] | show FILE | set FILE "
         "Field=Value ... | run DROPFILE ... | wall | history | remove ... (vorlith-node --help)");
}

int Create(const std::vector<std::string>& args) {
  if (args.size() < 2) Usage();
  fs::path dir = args[0];
  int32_t node = 0;
  if (!doorkit::ParseNumber(args[1], node) || node < 1 || node > 255)
    Refuse("node \"" + args[1] + "\" is not a number in 1..255");

  std::vector<Assignment> given;
  for (size_t i = 2; i < args.size(); ++i) given.push_back(ParseAssignment(args[i]));
  const auto isGiven = [&](std::string_view field) {
    for (const Assignment& a : given)
      if (field == a.field.def.name) return true;
    return false;
  };

  std::vector<Assignment> assignments;
  std::string dirText = fs::absolute(dir).lexically_normal().string();
  if (dirText.size() > 1 && dirText.back() == '/') dirText.pop_back();
  // The directories only where the command line names none (a directory too
  // long for a field can then be replaced); the sample values of a local
  // caller are overwritten by whatever the command line gives.
  for (std::string defaults : {"DropFileDir=" + dirText, "CaptureDir=" + dirText}) {
    if (!isGiven(std::string_view(defaults).substr(0, defaults.find('='))))
      assignments.push_back(ParseAssignment(defaults));
  }
  assignments.insert(assignments.end(), given.begin(), given.end());

  doorkit::NodeConfig config;
  doorkit::DropFile dropFile;
  node::ApplyNodeConfigDefaults(config);
  node::ApplyDropFileDefaults(dropFile);
  for (const Assignment& a : assignments) {
    if (a.field.which == Which::NodeConfig) Store(config, a);
    else Store(dropFile, a);
  }

  if (!fs::is_directory(dir)) FileFailure("no directory " + dir.string());
  std::string n = std::to_string(node);
  PendingFile configFile((dir / ("CONFIG." + n)).string(), config.bytes);
  PendingFile dropFileOut((dir / ("RODIVO." + n)).string(), dropFile.bytes);
  configFile.Commit();
  dropFileOut.Commit();
  return 0;
}

// Which record a file holds: by its exact size, else by its name.
Which Classify(const fs::path& path, size_t size) {
  if (size == doorkit::kNodeConfigSize) return Which::NodeConfig;
  if (size == doorkit::kDropFileSize) return Which::DropFile;
  std::string name = doorkit::UpStr(path.filename().string());
  Which w;
  if (name.starts_with("CONFIG.")) w = Which::NodeConfig;
  else if (name.starts_with("RODIVO.")) w = Which::DropFile;
  else Refuse(path.string() + ": neither a node configuration nor a drop file (size " +
              std::to_string(size) + ")");
  if (size < SizeOf(w))
    Refuse(path.string() + ": " + std::to_string(size) + " bytes, shorter than its record of " +
           std::to_string(SizeOf(w)));
  return w;
}

template <size_t N>
doorkit::Record<N> RecordFrom(const std::vector<uint8_t>& bytes) {
  doorkit::Record<N> r;
  std::copy(bytes.begin(), bytes.begin() + N, r.bytes.begin());
  return r;
}

template <size_t N>
void PrintRecord(const doorkit::Record<N>& r, std::span<const FieldDef> fields) {
  for (const FieldDef& f : fields) {
    std::string line = std::string(f.name) + "=" + FormatField(r, f) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
}

int Show(const std::vector<std::string>& args) {
  if (args.size() != 1) Usage();
  fs::path path = args[0];
  std::vector<uint8_t> bytes = ReadWholeFile(path);
  if (Classify(path, bytes.size()) == Which::NodeConfig)
    PrintRecord(RecordFrom<doorkit::kNodeConfigSize>(bytes), doorkit::NodeConfigFields());
  else
    PrintRecord(RecordFrom<doorkit::kDropFileSize>(bytes), doorkit::DropFileFields());
  return std::fflush(stdout) == 0 ? 0 : kFileError;
}

template <size_t N>
void ApplyInPlace(std::vector<uint8_t>& bytes, const std::vector<Assignment>& assignments) {
  doorkit::Record<N> r = RecordFrom<N>(bytes);
  for (const Assignment& a : assignments) Store(r, a);
  std::copy(r.bytes.begin(), r.bytes.end(), bytes.begin());  // bytes past the record stay
}

int Set(const std::vector<std::string>& args) {
  if (args.size() < 2) Usage();
  fs::path path = args[0];
  std::vector<uint8_t> bytes = ReadWholeFile(path);
  Which which = Classify(path, bytes.size());

  std::vector<Assignment> assignments;
  for (size_t i = 1; i < args.size(); ++i) {
    Assignment a = ParseAssignment(args[i]);
    if (a.field.which != which)
      Refuse(std::string(a.field.def.name) + " is not a field of " + path.filename().string());
    assignments.push_back(a);
  }

  if (which == Which::NodeConfig) ApplyInPlace<doorkit::kNodeConfigSize>(bytes, assignments);
  else ApplyInPlace<doorkit::kDropFileSize>(bytes, assignments);

  PendingFile out(path.string(), bytes);
  out.Commit();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc < 2) Usage();
    std::string command = argv[1];
    std::vector<std::string> args(argv + 2, argv + argc);
    // "vorlith-node wall --help" asks for the usage too, as "run --help" does: it is no
    // directory, file or wall line number.
    const bool known = command == "create" || command == "show" || command == "set" ||
                       command == "wall" || command == "history" || command == "remove";
    const bool help = command == "--help" || command == "-h" || command == "help" ||
                      (known && args.size() == 1 && (args[0] == "--help" || args[0] == "-h"));
    if (help) {
      std::fputs(kUsage.c_str(), stdout);
      return std::fflush(stdout) == 0 ? 0 : kFileError;
    }
    if (command == "run") return node::RunDropFile(args);
    if (command == "wall") return node::WallCommand(args);
    if (command == "history") return node::HistoryCommand(args);
    if (command == "remove") return node::RemoveCommand(args);
    if (command == "create") return Create(args);
    if (command == "show") return Show(args);
    if (command == "set") return Set(args);
    Usage();
  } catch (const Failure& f) {
    std::fprintf(stderr, "vorlith-node: %s\n", f.message.c_str());
    return f.code;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vorlith-node: %s\n", e.what());
    return kFileError;
  }
}

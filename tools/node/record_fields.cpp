#include "node/record_fields.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "doorkit/startup.h"
#include "doorkit/text_helpers.h"
#include "node/failure.h"

namespace node {

using doorkit::FieldDef;
using doorkit::FieldType;

std::span<const FieldDef> FieldsOf(Which w) {
  return w == Which::NodeConfig ? doorkit::NodeConfigFields() : doorkit::DropFileFields();
}

size_t SizeOf(Which w) {
  return w == Which::NodeConfig ? doorkit::kNodeConfigSize : doorkit::kDropFileSize;
}

namespace {

std::optional<FoundField> FindField(std::string_view name) {
  for (Which w : {Which::NodeConfig, Which::DropFile})
    for (const FieldDef& f : FieldsOf(w))
      if (name == f.name) return FoundField{w, f};
  return std::nullopt;
}

int64_t ParseInteger(const std::string& name, std::string_view value, int64_t lo, int64_t hi) {
  int32_t v = 0;
  if (!doorkit::ParseNumber(value, v) || v < lo || v > hi)
    Refuse(name + ": \"" + std::string(value) + "\" is not a number in " + std::to_string(lo) +
           ".." + std::to_string(hi));
  return v;
}

double ParseReal(const std::string& name, std::string_view value) {
  std::string s(value);
  char* end = nullptr;
  double d = s.empty() ? 0 : std::strtod(s.c_str(), &end);
  if (s.empty() || end != s.c_str() + s.size() || !std::isfinite(d))
    Refuse(name + ": \"" + s + "\" is not a finite number");
  return d;
}

template <size_t N>
void StoreInto(doorkit::Record<N>& r, const Assignment& a) {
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

template <size_t N>
std::string FormatFields(std::string_view bytes, std::span<const FieldDef> fields) {
  doorkit::Record<N> r;
  std::copy(bytes.begin(), bytes.begin() + N, r.bytes.begin());
  std::string out;
  for (const FieldDef& f : fields) out += std::string(f.name) + "=" + FormatField(r, f) + "\n";
  return out;
}

}  // namespace

Assignment ParseAssignment(std::string_view word) {
  const size_t eq = word.find('=');
  if (eq == std::string_view::npos) Refuse("expected Field=Value, got \"" + std::string(word) + "\"");
  const std::string name(word.substr(0, eq));
  const std::string_view value = word.substr(eq + 1);
  const std::optional<FoundField> found = FindField(name);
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
    case FieldType::Double:
      a.real = ParseReal(name, value);
      break;
    case FieldType::String:
      if (value.size() > found->def.maxLen)
        Refuse(name + ": text of " + std::to_string(value.size()) + " characters, room for " +
               std::to_string(found->def.maxLen));
      a.text = std::string(value);
      break;
  }
  return a;
}

void Store(doorkit::NodeConfig& r, const Assignment& a) { StoreInto(r, a); }
void Store(doorkit::DropFile& r, const Assignment& a) { StoreInto(r, a); }

void StoreAll(const std::vector<Assignment>& assignments, doorkit::NodeConfig& config,
              doorkit::DropFile& drop) {
  for (const Assignment& a : assignments) {
    if (a.field.which == Which::NodeConfig) Store(config, a);
    else Store(drop, a);
  }
}

Which Classify(const std::string& path, size_t size) {
  if (size == doorkit::kNodeConfigSize) return Which::NodeConfig;
  if (size == doorkit::kDropFileSize) return Which::DropFile;
  const std::string name = doorkit::UpStr(std::filesystem::path(path).filename().string());
  Which w;
  if (name.starts_with("CONFIG.")) w = Which::NodeConfig;
  else if (name.starts_with("RODIVO.")) w = Which::DropFile;
  else Refuse(path + ": neither a node configuration nor a drop file (size " +
              std::to_string(size) + ")");
  if (size < SizeOf(w))
    Refuse(path + ": " + std::to_string(size) + " bytes, shorter than its record of " +
           std::to_string(SizeOf(w)));
  return w;
}

std::string FormatRecord(Which w, std::string_view bytes) {
  if (w == Which::NodeConfig)
    return FormatFields<doorkit::kNodeConfigSize>(bytes, doorkit::NodeConfigFields());
  return FormatFields<doorkit::kDropFileSize>(bytes, doorkit::DropFileFields());
}

}  // namespace node

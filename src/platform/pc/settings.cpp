// The VORLITH_* settings that describe the emulated PC.
#include <cctype>
#include <cstdlib>

#include "platform/pc/settings.h"

namespace platform {

namespace {

const std::string* Find(const std::map<std::string, std::string>& env, const char* name) {
  auto it = env.find(name);
  return it == env.end() ? nullptr : &it->second;
}

std::string Bad(const char* name, const char* accepted, const std::string& value) {
  return std::string(name) + ": must be " + accepted + ", not '" + PrintableSettingValue(value) + "'";
}

bool AllDigits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// Digits with at most one decimal point and at least one digit: no sign,
// exponent, hex or "inf", which strtod alone would take.
bool PlainDecimal(const std::string& s) {
  int digits = 0, points = 0;
  for (char c : s) {
    if (std::isdigit(static_cast<unsigned char>(c))) ++digits;
    else if (c == '.') ++points;
    else return false;
  }
  return digits > 0 && points <= 1;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

std::string PrintableSettingValue(const std::string& value) {
  std::string out;
  for (char c : value) {
    const auto u = static_cast<unsigned char>(c);
    out.push_back(u < 0x20 || u == 0x7F ? '?' : c);
  }
  return out;
}

bool ConfigFromEnvironment(const std::map<std::string, std::string>& env, MachineConfig& config,
                           std::string& error) {
  MachineConfig c = config;

  if (const std::string* v = Find(env, "VORLITH_ROWS")) {
    if (*v == "25") c.rows = 25;
    else if (*v == "43") c.rows = 43;
    else if (*v == "50") c.rows = 50;
    else return error = Bad("VORLITH_ROWS", "25, 43 or 50", *v), false;
  }

  if (const std::string* v = Find(env, "VORLITH_VIDEO")) {
    static const std::pair<const char*, VideoAdapter> kAdapters[] = {
        {"vga", VideoAdapter::Vga}, {"mcga", VideoAdapter::Mcga},
        {"ega", VideoAdapter::Ega}, {"ega-mono", VideoAdapter::EgaMono},
        {"cga", VideoAdapter::Cga}, {"mono", VideoAdapter::Mono},
    };
    const std::string name = Lower(*v);
    bool found = false;
    for (const auto& [text, adapter] : kAdapters)
      if (name == text) c.adapter = adapter, found = true;
    if (!found)
      return error = Bad("VORLITH_VIDEO", "vga, mcga, ega, ega-mono, cga or mono", *v), false;
  }

  if (const std::string* v = Find(env, "VORLITH_HEAP")) {
    // Nine digits at most keeps strtoul far from overflow; the range check does the rest.
    const bool ok = AllDigits(*v) && v->size() <= 9 &&
                    std::strtoul(v->c_str(), nullptr, 10) <= 16777216UL;
    if (!ok) return error = Bad("VORLITH_HEAP", "a whole number of bytes from 0 to 16777216", *v), false;
    c.heapBytes = static_cast<uint32_t>(std::strtoul(v->c_str(), nullptr, 10));
  }

  if (const std::string* v = Find(env, "VORLITH_CLOCK_RATE")) {
    const double rate = PlainDecimal(*v) ? std::strtod(v->c_str(), nullptr) : -1.0;
    if (!(rate >= 0.001 && rate <= 1000000.0))
      return error = Bad("VORLITH_CLOCK_RATE", "a number from 0.001 to 1000000", *v), false;
    c.clockRate = rate;
  }

  c.env = env;
  config = std::move(c);
  return true;
}

}  // namespace platform

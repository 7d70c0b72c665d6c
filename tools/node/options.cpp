#include "node/options.h"

#include <cctype>

#include "node/failure.h"

namespace node {

std::optional<std::string> ParsedArgs::Value(std::string_view name) const {
  if (auto it = values.find(name); it != values.end()) return it->second;
  return std::nullopt;
}

namespace {

const OptionRule* Find(std::span<const OptionRule> options, std::string_view name) {
  for (const OptionRule& o : options)
    if (o.name == name) return &o;
  return nullptr;
}

// "-" is standard input's name and "-1" a number (refused by the command
// that reads it with the number's own range), not options.
bool IsOption(const std::string& word) {
  return word.size() > 1 && word[0] == '-' && !std::isdigit(static_cast<unsigned char>(word[1]));
}

}  // namespace

ParsedArgs ParseArgs(const std::vector<std::string>& args, std::span<const OptionRule> options) {
  ParsedArgs parsed;
  bool operandsOnly = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (operandsOnly || !IsOption(word)) {
      parsed.operands.push_back(word);
      continue;
    }
    if (word == "--") {
      operandsOnly = true;
      continue;
    }
    const size_t eq = word.find('=');
    const std::string name = word.substr(0, eq);
    const OptionRule* rule = Find(options, name);
    if (rule == nullptr) Refuse("unknown option " + name);
    if (!rule->takesValue) {
      if (eq != std::string::npos) Refuse(name + " takes no value");
      parsed.flags.insert(name);
      continue;
    }
    std::string value;
    if (eq != std::string::npos) value = word.substr(eq + 1);
    else if (i + 1 < args.size()) value = args[++i];
    if (value.empty()) Refuse(name + " needs a value");
    parsed.values.insert_or_assign(name, value);  // the last one given wins, as with getopt
  }
  return parsed;
}

bool AsksForHelp(const std::vector<std::string>& args) {
  for (const std::string& word : args) {
    if (word == "--") return false;
    if (word == "--help" || word == "-h") return true;
  }
  return false;
}

}  // namespace node

// The one command-line parser of vorlith-node's commands: "--name value" and
// "--name=value" alike, flags without a value, "--" ending the options (every
// word after it is an operand, also one that starts with "-"), and a lone "-"
// an operand, as is a negative number. A refusal names the option as the sysop typed it.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace node {

struct OptionRule {
  std::string_view name;  // "--wall"
  bool takesValue;
};

struct ParsedArgs {
  std::vector<std::string> operands;
  std::map<std::string, std::string, std::less<>> values;
  std::set<std::string, std::less<>> flags;

  std::optional<std::string> Value(std::string_view name) const;
  bool Flag(std::string_view name) const { return flags.contains(name); }
};

// Refuses (exit code 2) an unknown option, a value missing or empty, and a
// value given to a flag. An option given twice takes its last value (a
// wrapper script may add its own over a default).
ParsedArgs ParseArgs(const std::vector<std::string>& args, std::span<const OptionRule> options);

// True when the words ask for help ("--help" or "-h" before any "--").
bool AsksForHelp(const std::vector<std::string>& args);

}  // namespace node

// vorlith-node: the sysop's tool beside the door. Makes, shows and edits the
// node's two records, runs the door from a BBS's drop file, shows the wall
// and its history and takes lines off it. One command a run:
//
//   vorlith-node COMMAND [ARGS ...]     vorlith-node COMMAND --help
//   vorlith-node --help                 vorlith-node --version
//
// Exit code 2 for a refused command, 1 for a file that cannot be read or
// written; run passes on the door's.

#include <cstdio>
#include <string>
#include <vector>

#include "node/failure.h"
#include "node/options.h"
#include "node/record_commands.h"
#include "node/run_command.h"
#include "node/sync_command.h"
#include "node/wall_commands.h"

namespace {

using node::Failure;

struct Command {
  const char* name;
  const char* usage;
  int (*run)(const std::vector<std::string>& args);
};

const Command kCommands[] = {
    {"create", node::kCreateUsage, node::CreateCommand},
    {"show", node::kShowUsage, node::ShowCommand},
    {"set", node::kSetUsage, node::SetCommand},
    {"run", node::kRunUsage, node::RunDropFile},
    {"guest", node::kGuestUsage, node::GuestCommand},
    {"wall", node::kWallUsage, node::WallCommand},
    {"history", node::kHistoryUsage, node::HistoryCommand},
    {"remove", node::kRemoveUsage, node::RemoveCommand},
    {"sync", node::kSyncUsage, node::SyncCommand},
};

const Command* FindCommand(const std::string& name) {
  for (const Command& c : kCommands)
    if (name == c.name) return &c;
  return nullptr;
}

int Print(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  return std::fflush(stdout) == 0 ? 0 : node::kFileError;
}

std::string Usage() {
  std::string text;
  for (const Command& c : kCommands) text += (text.empty() ? "usage: " : "       ") + std::string(c.usage) + "\n";
  return text + "       vorlith-node COMMAND --help | --help | --version\n";
}

int Dispatch(const std::vector<std::string>& words) {
  if (words.empty())
    node::Refuse("no command given: create, show, set, run, guest, wall, history, remove or sync (vorlith-node --help)");
  const std::string& name = words[0];
  if (name == "--help" || name == "-h" || name == "help") return Print(Usage());
  if (name == "--version") return Print("vorlith-node " VORLITH_VERSION "\n");
  const Command* command = FindCommand(name);
  if (command == nullptr) node::Refuse("unknown command \"" + name + "\" (vorlith-node --help)");
  const std::vector<std::string> args(words.begin() + 1, words.end());
  if (node::AsksForHelp(args)) return Print(std::string("usage: ") + command->usage + "\n");
  return command->run(args);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Dispatch(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const Failure& f) {
    std::fprintf(stderr, "vorlith-node: %s\n", f.message.c_str());
    return f.code;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vorlith-node: %s\n", e.what());
    return node::kFileError;
  }
}

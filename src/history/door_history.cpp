#include "history/door_history.h"

#include <ctime>
#include <string>

#include "doorkit/globals.h"
#include "doorkit/records.h"
#include "history/history_file.h"
#include "platform/dos_reason.h"
#include "platform/dosfile.h"
#include "platform/program.h"

namespace history {

void RecordStoredLine(std::string_view line) {
  std::string path;
  std::string error;
  if (int err = platform::MapDosName(kHistoryDosName, path)) {
    error = "no directory for " + std::string(kHistoryFileName) + ": " + platform::DosReason(err, 0);
  } else {
    Entry entry;
    entry.time = IsoTime(std::time(nullptr));
    entry.node = doorkit::NodeNumber;
    entry.user = Cp437Text(doorkit::DropFileRecord.GetString(doorkit::drop::UserName));
    entry.bytes = std::string(line);
    error = Append(path, entry);
  }
  if (!error.empty()) platform::ReportLocalLine("History not written: " + error);
}

}  // namespace history

#include "doorkit/capture_file.h"

#include <string>

#include "doorkit/capture_exit.h"
#include "doorkit/globals.h"
#include "doorkit/records.h"
#include "doorkit/text_helpers.h"
#include "platform/dosfile.h"

namespace doorkit {

void OpenCaptureFile() {
  const std::string name =
      NodeConfigRecord.GetString(cfg::CaptureDir) + "\\NVCAP" + NumStr(NodeNumber) + ".CAP";
  platform::Assign(CaptureFile, name);
  const bool exists = FileExists(name);
  // A new capture is made in place and written to as it grows, as an existing
  // one is appended to: made beside and renamed at its close, it would be lost
  // whole to a door killed before the close. (It was missing, so making it in
  // place, empty, replaces nothing.)
  platform::IoCheck(platform::Append(CaptureFile), exists ? "append" : "create", name);
  // Text still buffered reaches the disk on every end, not only the orderly one.
  InstallCaptureExitStep();
}

}  // namespace doorkit

// Closing the capture file from the end-of-program chain.
#include "doorkit/capture_exit.h"

#include "doorkit/globals.h"
#include "platform/dosfile.h"
#include "platform/program.h"

namespace doorkit {

namespace {

platform::ExitStep savedExitProc = nullptr;
bool installed = false;

void CloseCaptureAtExit() {
  platform::ExitProc = savedExitProc;
  installed = false;
  // The orderly end has closed it already; any other end still gets its text
  // to the disk. The program is ending, so a failure here has nobody to tell.
  if (CaptureFile.mode != platform::TextFile::Mode::Closed) platform::Close(CaptureFile);
}

}  // namespace

void InstallCaptureExitStep() {
  // A chain found empty was reset by a new run of the program, step and all.
  if (installed && platform::ExitProc != nullptr) return;
  installed = true;
  savedExitProc = platform::ExitProc;
  platform::ExitProc = CloseCaptureAtExit;
}

}  // namespace doorkit

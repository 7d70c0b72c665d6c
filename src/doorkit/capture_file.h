// Opening the capture file NVCAP<node>.CAP in the node's capture directory.
#pragma once

namespace doorkit {

// Binds CaptureFile to the capture name and opens it: appended to when it
// exists, created empty when not (the I/O error stop when it cannot be), with
// the capture's step on the end-of-program chain.
void OpenCaptureFile();

}  // namespace doorkit

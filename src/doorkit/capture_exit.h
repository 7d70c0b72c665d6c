// The capture file's step on the end-of-program chain: text still in the
// file's buffer reaches the disk on every end, also the wall's normal one.
#pragma once

namespace doorkit {

// Puts the step at the head of the chain, once per run of the program.
// Start-up calls it once the capture file may be open; the capture toggle too.
void InstallCaptureExitStep();

}  // namespace doorkit

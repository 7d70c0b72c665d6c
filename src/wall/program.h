// The whole program: every module's start-up in the fixed order, then the wall's
// main block. Runs under platform::RunProgram.
#pragma once

namespace wall {

void VorlithProgram();

}  // namespace wall

#include "platform/pc_board.h"

namespace platform {

void InstallBoard(Machine& machine) { (void)machine; }

}  // namespace platform

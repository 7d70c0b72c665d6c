// The whole program: every module's start-up in the fixed order, then the
// wall's main block. The runtime and the console are already up (RunProgram).
#include "wall/program.h"

#include "comm/port_ops.h"
#include "comm/port_utils.h"
#include "comm/uart_driver.h"
#include "doorkit/startup.h"
#include "screen/video.h"
#include "wall/wall.h"

namespace wall {

void VorlithProgram() {
  screen::VideoInit();
  comm::PortOpsInit();
  comm::UartDriverInit();
  comm::TimersInit();
  doorkit::DoorKitInit();
  WallMain();
}

}  // namespace wall

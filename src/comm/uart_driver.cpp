#include "comm/uart_driver.h"

namespace comm {

void UartDriverInit() {}

}  // namespace comm

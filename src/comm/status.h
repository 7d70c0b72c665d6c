// The serial layer's result codes, left in CommStatus. A code that went through a
// port's error path (ComReportError) carries kReported more.
#pragma once

#include <cstdint>

namespace comm::status {

constexpr uint16_t kOk = 0;
constexpr uint16_t kNoMemory = 8;            // port record or a ring could not be allocated
constexpr uint16_t kNoSlot = 2900;           // no free PortTable entry or handler slot
constexpr uint16_t kOverrun = 2901;          // overrun seen on the line
constexpr uint16_t kParity = 2902;           // parity error seen on the line
constexpr uint16_t kFraming = 2903;          // framing error seen on the line
constexpr uint16_t kOverflow = 2921;         // a ring was full: bytes dropped or not queued
constexpr uint16_t kNoData = 2922;           // no received byte waiting
constexpr uint16_t kTimeout = 2923;          // a wait timed out
constexpr uint16_t kAborted = 2926;          // the port's AbortCheck ended a wait
constexpr uint16_t kBadSize = 8901;          // a size or threshold out of range
constexpr uint16_t kBadBaud = 8903;          // baud rate out of range
constexpr uint16_t kBadParameter = 8904;     // an index or choice that makes no sense
constexpr uint16_t kNoDriver = 8905;         // no driver filled this operation
constexpr uint16_t kNoUart = 8906;           // nothing answers at the port's base address

constexpr uint16_t kReported = 10000;        // added by the error path

}  // namespace comm::status

// The two 8259A interrupt controllers of the AT in hardware vocabulary: their
// port numbers and the command words, shared by the serial driver, the BIOS
// handlers and the controller model.
#pragma once

#include <cstdint>

namespace pic {

constexpr uint16_t kMasterCommand = 0x20;
constexpr uint16_t kMasterMask = 0x21;
constexpr uint16_t kSlaveCommand = 0xA0;
constexpr uint16_t kSlaveMask = 0xA1;
constexpr uint8_t kCascadeIrq = 2;         // the slave's output enters the master here
constexpr int kIrqsPerController = 8;

// Where the BIOS puts the vectors of IRQ 0 and IRQ 8.
constexpr uint8_t kMasterVectorBase = 0x08;
constexpr uint8_t kSlaveVectorBase = 0x70;

// Initialisation command word 1, written to the command port.
namespace icw1 {
constexpr uint8_t kStart = 0x10;     // bit 4: start of initialisation
constexpr uint8_t kNeedIcw4 = 0x01;
constexpr uint8_t kSingle = 0x02;    // no cascade: ICW3 is skipped
}  // namespace icw1

// ICW2: the vector base; its low three bits are the IRQ's own.
constexpr uint8_t kVectorBaseMask = 0xF8;

// ICW3: the master names the input the slave is on, the slave its own number.
constexpr uint8_t kMasterSlaveOnIrq2 = 1u << kCascadeIrq;
constexpr uint8_t kSlaveId = kCascadeIrq;

// ICW4.
constexpr uint8_t kIcw4Mode8086 = 0x01;

// Operation command words on the command port: bits 4..3 tell OCW2 from OCW3.
constexpr uint8_t kOcwSelect = 0x18;
constexpr uint8_t kOcw3 = 0x08;
namespace ocw2 {
constexpr uint8_t kCommandMask = 0xE0;
constexpr uint8_t kNonSpecificEoi = 0x20;
constexpr uint8_t kSpecificEoi = 0x60;  // the IRQ in bits 2..0
constexpr uint8_t kIrqMask = 0x07;
}  // namespace ocw2
namespace ocw3 {
constexpr uint8_t kReadRegister = 0x02;
constexpr uint8_t kReadIsr = 0x01;  // with kReadRegister: ISR, else IRR
}  // namespace ocw3

// The non-specific end of interrupt an interrupt handler writes to the command port.
constexpr uint8_t kEndOfInterrupt = ocw2::kNonSpecificEoi;

}  // namespace pic

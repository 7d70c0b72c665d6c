// Board glue for one serial port: maps a UART at its base address on the I/O bus
// and drives an IRQ of the interrupt controllers from the UART's interrupt
// output, gated by OUT2 as the PC's serial card does.
#pragma once

#include <array>
#include <cstdint>

#include "platform/pc/machine.h"
#include "platform/pc/pic8259.h"
#include "platform/pc/uart_model.h"

namespace platform {

class ComPortDevice final : public IoDevice, private DivisorLatchListener {
 public:
  ComPortDevice(uint16_t base, int irq, PicPair* pics, LineSide* line, UartVariant variant,
                bool pace);
  ~ComPortDevice() override;

  uint8_t In(uint16_t port) override { return registers_[(port - base_) & 7].read(this, port); }
  void Out(uint16_t port, uint8_t value) override {
    registers_[(port - base_) & 7].write(this, port, value);
  }
  // Each register its own code. Those of the byte path (IIR, IER, an
  // error-free LSR; IER and THR writes outside the divisor latch) are served
  // at once; the rest go through the chip's Read and Write and a note of work
  // the line may have.
  const PortRegister* RegisterAt(uint16_t port, uint16_t offset) override;
  void Update(uint64_t nowMicros) override;
  uint64_t NextEventMicros() const override;
  uint64_t HeldOutputDoneMicros() const override { return uart_.HeldTransmitDoneMicros(); }

  UartModel& uart() { return uart_; }
  uint16_t base() const { return base_; }
  int irq() const { return irq_; }
  bool IrqLevel() const { return wire_.level(); }

 private:
  void NoteDue();
  void DivisorLatchSwitched() override;
  void MapRegisters();  // registers_ as the divisor latch now has them
  // Out of line, so the quick accesses above need no registers saved.
  [[gnu::noinline]] uint8_t ReadAndNote(uint8_t reg);
  [[gnu::noinline]] void WriteAndNote(uint8_t reg, uint8_t value);
  [[gnu::noinline]] void WriteThrAndNote(uint8_t value);
  static ComPortDevice& Card(IoDevice* device) { return *static_cast<ComPortDevice*>(device); }
  static uint8_t ReadIir(IoDevice* device, uint16_t port);
  static uint8_t ReadIer(IoDevice* device, uint16_t port);
  static uint8_t ReadLsr(IoDevice* device, uint16_t port);
  template <uint8_t kReg>
  static uint8_t ReadOther(IoDevice* device, uint16_t port);
  static void WriteThr(IoDevice* device, uint16_t port, uint8_t value);
  static void WriteIer(IoDevice* device, uint16_t port, uint8_t value);
  template <uint8_t kReg>
  static void WriteOther(IoDevice* device, uint16_t port, uint8_t value);
  uint16_t base_;
  int irq_;
  LineSide* line_;
  IrqWire wire_;  // declared before the chip, which drives it
  UartModel uart_;
  std::array<PortRegister, uart::reg::kCount> registers_{};  // what the bus reaches
};

// Wires a UART at `base` on IRQ `irq` with `line` (may be nullptr) on its line
// side. The machine owns the device.
UartModel& WireUart(Machine& machine, uint16_t base, int irq, LineSide* line,
                    UartVariant variant = UartVariant::k16550A, bool pace = false);
// COM index 0..7 at the PC's usual resources (3F8h IRQ 4, 2F8h IRQ 3, 3E8h IRQ 4,
// 2E8h IRQ 3, 4220h, 4228h, 5220h, 5228h on IRQ 3).
UartModel& WireComPort(Machine& machine, int comIndex, LineSide* line,
                       UartVariant variant = UartVariant::k16550A, bool pace = false);

}  // namespace platform

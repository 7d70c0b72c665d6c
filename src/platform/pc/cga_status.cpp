// The status port follows a fixed cycle driven by the number of reads, not by real
// time, so a retrace wait ends within a few reads and every run is the same.
#include "platform/pc/cga_status.h"

#include <memory>

#include "platform/hw/display_status.h"

namespace platform {

namespace {

constexpr uint8_t kOff = display::status::kDisplayOff;
constexpr uint8_t kVertical = display::status::kVerticalRetrace | display::status::kDisplayOff;

// One frame of 16 reads: two short horizontal retraces, then a vertical retrace,
// during which the display is off as well.
constexpr uint8_t kFrame[16] = {
    0, 0, 0, kOff, kOff, 0, 0, 0, 0, 0, kOff, kOff, 0, 0, kVertical, kVertical,
};

class DisplayStatusPort : public IoDevice {
 public:
  explicit DisplayStatusPort(Machine& machine) : machine_(machine) { keepsTime = false; }

  uint8_t In(uint16_t port) override {
    if (port == display::kColourStatusPort) ++machine_.video.statusPortReads;
    return kFrame[reads_++ % 16];
  }
  void Out(uint16_t, uint8_t) override {}

 private:
  Machine& machine_;
  uint64_t reads_ = 0;
};

}  // namespace

void InstallDisplayStatusPort(Machine& machine) {
  const VideoAdapter a = machine.config().adapter;
  const bool mono = a == VideoAdapter::Mono || a == VideoAdapter::EgaMono;
  const uint16_t port = mono ? display::kMonoStatusPort : display::kColourStatusPort;
  auto device = std::make_unique<DisplayStatusPort>(machine);
  machine.MapPorts(port, port, device.get());
  machine.AddDevice(std::move(device));
}

}  // namespace platform

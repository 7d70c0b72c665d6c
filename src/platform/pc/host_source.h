// A host descriptor that the machine's idle wait watches.
#pragma once



namespace platform {

// Something on the host that the idle wait watches with poll(): the sysop's
// terminal, a caller's socket. OnPoll runs with the revents that poll() gave.
class HostSource {
 public:
  virtual ~HostSource() = default;
  virtual int PollFd() const = 0;  // -1: nothing to watch now
  virtual short PollEvents() const { return 0x001; /* POLLIN */ }
  virtual void OnPoll(short revents) = 0;
  // Called before every wait: pending work that needs no descriptor (a redraw).
  virtual void BeforeWait() {}
};

}  // namespace platform

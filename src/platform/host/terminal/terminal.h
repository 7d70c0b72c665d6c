// The sysop's terminal: shows the machine's text video memory and cursor with
// ncursesw, and turns the terminal's key bytes into PC keys for the machine's
// keyboard buffer. A host source on the terminal's input descriptor.
#pragma once

#include <termios.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/terminal/key_decoder.h"
#include "platform/pc/machine.h"

struct screen;  // ncurses

namespace host {

class Terminal : public platform::HostSource {
 public:
  // How long a lone ESC may wait for the rest of a key sequence.
  static constexpr int kEscTimeoutMillis = 25;

  Terminal(platform::Machine& machine, int inFd, int outFd);
  ~Terminal() override;
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Takes over the terminal (raw, no echo) and draws the screen. On failure the
  // terminal is left as it was and `error` says why.
  bool Open(std::string& error);
  // Gives the terminal back as it was found, then prints the last screen as
  // plain text so that it stays readable. Safe to call twice.
  void Close();
  bool IsOpen() const { return open_; }
  // The door is being stopped (job control): the terminal as it was found,
  // the full-screen mode left. Resume takes it over again and redraws it all.
  void Suspend();
  void Resume();

  int PollFd() const override { return open_ && !inputGone_ ? inFd_ : -1; }
  void OnPoll(short revents) override;
  // Redraws when video memory, the cursor or its shape changed; rings the bell.
  void BeforeWait() override;

 private:
  // False with `error` for a terminal that cannot show an 80 by 25 screen
  // with the cursor where the door puts it (TERM=dumb, too small).
  bool CanShowTheScreen(std::string& error) const;
  void Draw();
  void ReadAvailable(std::vector<PcKey>& keys);
  bool WaitForInput(int millis);
  void SetUpColours();
  void ApplyStyle(uint8_t attr, unsigned& attrs, short& pair) const;

  platform::Machine& machine_;
  int inFd_;
  int outFd_;
  bool open_ = false;
  bool inputGone_ = false;  // end of file or a hang-up on the terminal
  termios saved_{};
  ::screen* screen_ = nullptr;
  void* inFile_ = nullptr;   // FILE*, kept opaque here
  void* outFile_ = nullptr;
  KeyDecoder decoder_;
  int colours_ = 0;  // 16, 8, or 0 for none
  bool drawn_ = false;
  uint64_t drawnWrites_ = 0;
  uint64_t bellsSeen_ = 0;
  uint8_t drawnRow_ = 0, drawnCol_ = 0, drawnStart_ = 0, drawnEnd_ = 0, drawnMode_ = 0;
  int cursorVisible_ = -1;
};

}  // namespace host

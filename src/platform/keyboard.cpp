// The keyboard functions over the machine's key buffer. Both are interrupt
// points, and both take a pending Ctrl-Break from the sysop's keyboard.
#include "platform/keyboard.h"

#include "platform/pc/machine.h"
#include "platform/program.h"

namespace platform {

namespace {

// The break is taken where the program looks at the keyboard, as the PC's
// runtime does: the host only notes the request.
void TakeBreakRequest() {
  Machine& m = TheMachine();
  if (!m.program.breakRequested) return;
  m.program.breakRequested = false;
  BreakStop();
}

}  // namespace

bool KeyPressed() {
  Machine& m = TheMachine();
  m.InterruptPoint();
  TakeBreakRequest();
  if (m.keyboard.Waiting()) return true;
  // On the host clock the idle wait's own poll() is the look at the host: what
  // is there ends it at once, and one system call does both. A virtual clock's
  // wait moves time on, so there the look comes first.
  if (m.clock().IsVirtual()) {
    m.PollHostNow();
    if (m.keyboard.Waiting()) return true;
  }
  // Nothing waits: a polling loop sleeps here until the next tick or input
  // (or longer, when the program has said nothing of its own falls due sooner).
  m.IdleForKey();
  TakeBreakRequest();
  return m.keyboard.Waiting();
}

void KeyIdleHint(uint32_t now, uint32_t ticks) { TheMachine().IdleHint(now, ticks); }

void LocalKeysOnly() {
  Machine& m = TheMachine();
  if (m.program.onLocalKeysOnly) m.program.onLocalKeysOnly();
}

bool KeyWaitingNow() {
  Machine& m = TheMachine();
  m.InterruptPoint();
  TakeBreakRequest();
  if (m.keyboard.Waiting()) return true;
  // Every idle wait looks at the host; while the program is too busy to idle
  // (a caller typing without pause) every 16th call looks, so the sysop's keys
  // still come in, without a system call on every poll.
  if (++m.keyboard.pollsSinceHostLook < 16) return false;
  m.keyboard.pollsSinceHostLook = 0;
  m.PollHostNow();
  TakeBreakRequest();
  return m.keyboard.Waiting();
}

uint8_t ReadKey() {
  Machine& m = TheMachine();
  TakeBreakRequest();
  // Bounded by the idle wait: each pass ends at the next tick or host input, and
  // a virtual clock's idle limit ends a run that never gets a key.
  while (!m.keyboard.Waiting()) {
    m.Idle();
    TakeBreakRequest();
  }
  return m.keyboard.ReadByte();
}

}  // namespace platform

#include "platform/host/lines/subnegotiation_gate.h"

#include <cstring>

namespace host {

namespace {

constexpr uint8_t kIac = 255, kSb = 250, kSe = 240, kWill = 251, kDont = 254;

}  // namespace

void SubnegotiationGate::Hold(uint8_t b) {
  if (!dropping_) held_.push_back(static_cast<char>(b));
}

void SubnegotiationGate::Count(uint8_t b) {
  if (++length_ > kLongest && !dropping_) {
    dropping_ = true;
    held_.clear();
  }
  Hold(b);
}

void SubnegotiationGate::Command(uint8_t b, Pass pass, void* context) {
  held_.push_back(static_cast<char>(b));
  if (b == kSb) {
    state_ = State::SbOption;
    length_ = 0;
    dropping_ = false;
    return;
  }
  pass(context, held_.data(), held_.size());
  held_.clear();
  state_ = b >= kWill && b <= kDont ? State::Option : State::Data;
}

void SubnegotiationGate::Feed(const char* data, size_t size, Pass pass, void* context) {
  size_t run = 0;  // start of the bytes that go on as they came
  size_t i = 0;
  while (i < size) {
    const auto b = static_cast<uint8_t>(data[i]);
    switch (state_) {
      case State::Data: {
        const void* iac = std::memchr(data + i, kIac, size - i);
        if (iac == nullptr) {
          i = size;
          continue;
        }
        i = static_cast<size_t>(static_cast<const char*>(iac) - data);
        if (i > run) pass(context, data + run, i - run);
        held_.assign(1, static_cast<char>(kIac));
        state_ = State::Command;
        break;
      }
      case State::Command:
        Command(b, pass, context);
        run = i + 1;
        break;
      case State::Option:
        state_ = State::Data;
        break;
      case State::SbOption:
        Hold(b);
        state_ = State::SbData;
        break;
      case State::SbData:
        if (b == kIac) {
          Hold(b);
          state_ = State::SbIac;
        } else {
          Count(b);
        }
        break;
      case State::SbIac:
        if (b == kIac) {
          Count(b);
          state_ = State::SbData;
        } else if (b == kSe) {
          Hold(b);
          if (!dropping_) pass(context, held_.data(), held_.size());
          held_.clear();
          dropping_ = false;
          state_ = State::Data;
          run = i + 1;
        } else {
          // Broken off by another command: the subnegotiation ends there and
          // the command counts, as libtelnet reads it. What was held goes on
          // without its last IAC, which comes again with the command.
          if (!dropping_) pass(context, held_.data(), held_.size() - 1);
          held_.assign(1, static_cast<char>(kIac));
          dropping_ = false;
          Command(b, pass, context);
          run = i + 1;
        }
        break;
    }
    ++i;
  }
  if ((state_ == State::Data || state_ == State::Option) && size > run) pass(context, data + run, size - run);
}

}  // namespace host

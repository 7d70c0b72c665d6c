// An echomail area kept as a JAM message base (PATH.jhr, .jdt, .jdx, .jlr),
// the way tossers and BBSes keep one: reading what the tosser tossed in and
// appending local messages for it to scan out, under the base's lock.
//
// A position is a message number less one: position 0 is message 1, and the
// position after the last message is the next number less one, so positions
// still hold after a maintenance run packs the base without renumbering it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "network/area_store.h"
#include "network/jam_files.h"
#include "network/jam_format.h"

namespace ftn {

class JamStore : public AreaStore {
 public:
  // `readBudget`: the bytes one ReadFrom returns at most (it always returns
  // at least one message when there is one).
  explicit JamStore(std::string path, size_t readBudget = jam::kReadBudget);
  ~JamStore() override;

  // A base that does not exist yet reads as empty. A read stops once it has
  // taken the read budget; `next` is then where the next read goes on. A damaged message (its
  // header, subfields or text out of bounds or unreadable) is skipped and
  // counted, with a note of what was wrong in SkipNotes(); a removed or
  // deleted one is passed over without a count. A damaged base (no JAM base
  // header) is refused.
  std::string ReadFrom(uint64_t from, std::vector<Message>& out, uint64_t& next, size_t& skipped) override;

  // Makes the base when it does not exist; refuses to append to a damaged one.
  std::string Add(const Message& m) override;

  // One line for each message the last ReadFrom skipped (also sent to the
  // network's log): the first hundred, then one line counting the rest.
  const std::vector<std::string>& SkipNotes() const { return notes_; }

  // The base header as it stands (a missing base: `missing` set).
  std::string ReadHeader(jam::BaseHeader& header, bool& missing);

  // A reader's lastread record (found false when the base has none for them)
  // and its update.
  std::string ReadLastRead(std::string_view user, jam::LastRead& record, bool& found);
  std::string WriteLastRead(std::string_view user, uint32_t lastRead, uint32_t highRead);

 private:
  std::string ReadMessage(const jam::BaseFiles& files, const jam::IndexRecord& index, Message& m, bool& present);
  void Note(const std::string& line);
  std::string OpenWriter();
  std::string Append(const Message& m);

  std::string path_;
  size_t readBudget_;
  std::unique_ptr<jam::BaseFiles> writer_;
  std::vector<std::string> notes_;
};

}  // namespace ftn

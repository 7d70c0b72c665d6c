// A stored message read as a shared wall's post, as the sync reads every
// message of its area: never a crash; a message taken as a post carries only
// fields a board could have made, and the post written out again reads back
// as the same post, signature and key alike.
//
// Input: the stored message's bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/support/fuzz_support.h"
#include "network/post_message.h"
#include "network/stored_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ftn::Message m;
  if (!ftn::DecodeStoredMessage(std::string_view(reinterpret_cast<const char*>(data), size), m).empty()) return 0;
  ftn::Post p;
  std::string signer;
  if (!ftn::MessageToPost(m, "VORLITH", p, signer).empty()) return 0;
  FUZZ_CHECK(ftn::CheckFields(p).empty(), "a post taken with a bad field");
  FUZZ_CHECK(signer.size() == 32, "a post taken without its signer's key");
  ftn::Message again;
  FUZZ_CHECK(ftn::DecodeStoredMessage(ftn::EncodeStoredMessage(ftn::PostToMessage(p, signer)), again).empty(),
             "a written post is no stored message");
  ftn::Post back;
  std::string backSigner;
  FUZZ_CHECK(ftn::MessageToPost(again, "VORLITH", back, backSigner).empty(), "a written post does not read back");
  FUZZ_CHECK(ftn::CanonicalBytes(back) == ftn::CanonicalBytes(p) && back.signature == p.signature &&
                 backSigner == signer,
             "a post changed on its way out and back");
  return 0;
}

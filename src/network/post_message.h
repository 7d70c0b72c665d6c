// A post as an FTN echomail message: the post's fields in kludge lines
// (VL-ID, VL-TIME, VL-NODE, VL-USER, VL-LINE, VL-AREA, and for a removal
// VL-REMOVES, VL-WHY, VL-MODERATOR; VL-KEY the signer's public key, VL-SIG
// the signature; text and binary fields in base64 so any byte travels, a long
// value split over numbered kludges "NAME-2: " ... so no line is long), an
// FTS-0009 MSGID, and the line in the text for anyone reading the area with
// a message reader. Messages of the older form (fields whole, in hex) are
// read too.
#pragma once

#include <string>

#include "network/ftn_message.h"
#include "network/post.h"

namespace ftn {

// The message for `p`, signed by the key whose public half is `signerKey`.
Message PostToMessage(const Post& p, const std::string& signerKey);

// The post a message carries and the public key it names; "" or why the
// message is no post of area `area` (one line). The signature is not checked.
std::string MessageToPost(const Message& m, const std::string& area, Post& p, std::string& signerKey);

// An FTN address "zone:net/node[.point]"; false for anything else.
bool ParseAddress(const std::string& text, Address& a);

}  // namespace ftn

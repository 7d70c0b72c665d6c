// The sysop's line-by-line chat with the caller.
#pragma once

#include <string>

namespace doorkit {

void SysopChat();
bool WrapChatLine(std::string& line);

}  // namespace doorkit

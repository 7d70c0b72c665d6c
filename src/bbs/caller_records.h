// What a drop file said about the caller, put where the door reads it: the
// fields of RODIVO.<node>, and the VORLITH_COMn value for the caller's line.
#pragma once

#include <string>

#include "bbs/drop_file.h"
#include "doorkit/records.h"

namespace bbs {

// Stores name, location, security, time left, emulation, local or remote and
// rate; every other byte of `drop` stays as it was. Texts longer than their
// field are cut as the record cuts them.
void StoreCaller(const CallerInfo& caller, doorkit::DropFile& drop);

// The line setting the drop file implies: "fd:N,telnet" for an inherited
// telnet socket, "fd:N" for a serial handle; empty where it names none (a
// local caller, or a remote one whose line the sysop's settings must name).
std::string ImpliedLineSetting(const CallerInfo& caller);

}  // namespace bbs

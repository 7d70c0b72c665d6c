// The sample values of a node that `create` writes where the command line
// gives none, and that `run` starts from: a local caller on COM1 with the
// status bar on, in yellow on blue.
#pragma once

#include "doorkit/records.h"

namespace node {

void ApplyNodeConfigDefaults(doorkit::NodeConfig& config);
void ApplyDropFileDefaults(doorkit::DropFile& drop);

}  // namespace node

// The fields of the node's two records by name, as create, show, set and the
// config file name them: "Field=Value" checked against the field's type and
// room, stored into a record, and printed back the way it reads in again.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "doorkit/records.h"

namespace node {

enum class Which { NodeConfig, DropFile };

struct FoundField {
  Which which;
  doorkit::FieldDef def;
};

// One Field=Value, checked and ready to store.
struct Assignment {
  FoundField field;
  std::string text;  // strings
  int64_t integer = 0;
  double real = 0;
};

std::span<const doorkit::FieldDef> FieldsOf(Which w);
size_t SizeOf(Which w);

// Refuses (exit code 2) a word that is no Field=Value of a known field or
// whose value does not fit the field.
Assignment ParseAssignment(std::string_view word);

void Store(doorkit::NodeConfig& r, const Assignment& a);
void Store(doorkit::DropFile& r, const Assignment& a);
// Each to the record of its field.
void StoreAll(const std::vector<Assignment>& assignments, doorkit::NodeConfig& config,
              doorkit::DropFile& drop);

// Which record a file of `size` bytes called `path` holds: by its exact size,
// else by its name; refused when neither or when it is too short.
Which Classify(const std::string& path, size_t size);

// "Field=Value\n" for every field of the record held in `bytes`.
std::string FormatRecord(Which w, std::string_view bytes);

}  // namespace node

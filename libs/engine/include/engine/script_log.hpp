#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace varnosta::engine {

// The record of one form-script run.
struct ScriptEntry {
  std::string script_name;
  std::string event;
  bool ran = false;
  friend bool operator==(const ScriptEntry&, const ScriptEntry&) = default;
};

// A value a script left in a field's slot.
struct FieldSlotValue {
  std::string field_name;
  std::string value;
  friend bool operator==(const FieldSlotValue&, const FieldSlotValue&) = default;
};

// The five script lists of a batch, a script run or a document's log.
struct ScriptLists {
  std::vector<ScriptEntry> entries;
  std::vector<std::string> console;
  std::vector<FieldSlotValue> slot_values;
  std::vector<std::string> messages;
  std::vector<std::string> once_messages;

  bool empty() const {
    return entries.empty() && console.empty() && slot_values.empty() && messages.empty() &&
           once_messages.empty();
  }
  friend bool operator==(const ScriptLists&, const ScriptLists&) = default;
};

// A document's script log has the same five lists.
using ScriptLog = ScriptLists;

}  // namespace varnosta::engine

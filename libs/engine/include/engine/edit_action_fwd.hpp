#pragma once

#include <cstdint>

// The names of engine/edit_action.hpp for headers that take an action by
// reference: the union of every kind is a lot to parse for a unit that only
// passes an action on.
namespace varnosta::engine {

struct EditAction;
struct ProtectWithPassword;
enum class EditKind : std::uint8_t;

}  // namespace varnosta::engine

// Making, copying, moving and destroying an edit action. The union's code
// for 117 kinds is large: it is compiled here once, in a unit of its own,
// rather than in every unit that handles actions.
#include "engine/edit_action.hpp"

namespace varnosta::engine {

EditAction::EditAction() = default;
EditAction::EditAction(const EditAction&) = default;
EditAction::EditAction(EditAction&&) noexcept = default;
EditAction& EditAction::operator=(EditAction&&) noexcept = default;
EditAction::~EditAction() = default;

// A copy, then the move: the kinds' own copy assignments are never needed.
EditAction& EditAction::operator=(const EditAction& other) {
  if (this != &other) *this = EditAction(other);
  return *this;
}

}  // namespace varnosta::engine

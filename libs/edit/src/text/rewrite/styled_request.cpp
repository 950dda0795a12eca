/*
 * Compares two styled text requests through their type's own equality operator.
 */
#include "edit/styled_request.hpp"

namespace varnosta::edit {

bool styled_requests_equal(const StyledTextRequest& a, const StyledTextRequest& b) { return a == b; }

}  // namespace varnosta::edit

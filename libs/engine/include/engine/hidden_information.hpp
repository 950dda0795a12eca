#pragma once

// The hidden-information report of a session document.
#include "engine/session_document_fwd.hpp"
#include "redact/hidden_info.hpp"

#include <vector>

namespace varnosta::engine {

// The survey of all nine categories on the document's parsed form; empty
// when the document has none.
std::vector<redact::HiddenInfoFinding> document_hidden_information(const SessionDocument& document);

}  // namespace varnosta::engine

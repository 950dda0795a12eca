/*
 * Searches the session's document for all categories of hidden information, giving an empty list
 * when no document is held.
 */
#include "engine/hidden_information.hpp"
#include "engine/session_document.hpp"

namespace varnosta::engine {

std::vector<redact::HiddenInfoFinding> document_hidden_information(const SessionDocument& document) {
  if (!document.document) return {};
  return redact::find_hidden_information(*document.document, redact::all_hidden_categories);
}

}  // namespace varnosta::engine

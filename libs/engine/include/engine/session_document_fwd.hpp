#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace varnosta::forms {
struct FormField;
}  // namespace varnosta::forms

namespace varnosta::sign {
struct SignatureReport;
}  // namespace varnosta::sign

// The names of engine/session_document.hpp for headers that take a document
// by reference or keep one by pointer, and the shared values a session hands
// to its documents.
namespace varnosta::engine {

struct SessionDocument;

// The three texts that the display copy writes on signature fields.
struct ValidityLabels {
  std::array<std::string, 3> texts = {"Signature valid", "Validity unknown", "Signature invalid"};
};

using SharedFields = std::shared_ptr<const std::vector<forms::FormField>>;
using SharedSignatures = std::shared_ptr<const std::vector<sign::SignatureReport>>;

}  // namespace varnosta::engine

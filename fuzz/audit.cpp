// A fuzzed file opened for editing is audited for text under covers twice:
// both runs give the same answer, a refusal has a text, and every finding's
// area is normalised. A file of more than `page_limit` pages is left alone:
// the audit's work grows with the pages, a hundred-page book audited twice
// (and again by the leak check) takes a minute in the sanitizer build, a
// unit timeout on a loaded machine, and its pages past the first few reach
// no code a short file does not.
#include "engine/audit_content.hpp"
#include "engine/engine_session.hpp"
#include "engine/open_for_editing.hpp"
#include "engine/session_document.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta::engine;
  auto bytes = std::make_shared<const varnosta::pdf::ByteBuffer>(data, data + size);
  EngineSession session = session_new();
  set_scripts_off(session, true);
  auto id = open_for_editing(session, "fuzz.pdf", bytes);
  if (!id) return 0;
  auto document = find_document(session, *id);
  if (!document) return 0;
  constexpr std::size_t page_limit = 16;
  if ((*document)->report.pages.size() > page_limit) return 0;
  const auto first = audit_content(**document);
  const auto second = audit_content(**document);
  if (first.has_value() != second.has_value()) __builtin_trap();
  if (!first) {
    if (first.error().empty() || first.error() != second.error()) __builtin_trap();
    return 0;
  }
  if (first->size() != second->size()) __builtin_trap();
  for (std::size_t i = 0; i < first->size(); ++i) {
    const CoveredTextFinding& f = (*first)[i];
    if (f.text != (*second)[i].text || f.page != (*second)[i].page) __builtin_trap();
    if (!(f.area[0] <= f.area[2]) || !(f.area[1] <= f.area[3])) __builtin_trap();
  }
  return 0;
}

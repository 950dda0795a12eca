/*
 * Finds out whether a composite font writes vertically by walking its encoding through a chain of
 * CMaps, and looks up the Unicode text of a character code. A name ends the walk by its suffix. A
 * stream answers through WMode in its dictionary, then in its decoded body, and otherwise hands on
 * to the CMap it builds on. True means vertical, false horizontal, and a malformed, cyclic or
 * overlong chain is an error.
 */
#include "edit/text_encoding.hpp"

#include "content/content_operation.hpp"
#include "fonts/pdf_font.hpp"
#include "pdf/decode_budget.hpp"
#include "pdf/filters.hpp"

#include <cmath>

namespace varnosta::edit {

namespace {

EditError fail(const char* message) { return EditError::with_message(message); }

// An Integer, or a Real with an integral value.
std::optional<std::int64_t> integral(const pdf::CosObject& value) {
  if (const auto* i = value.as_integer()) return *i;
  if (const auto* r = value.as_real()) {
    // 9e15 lies just under 2^53, so a Real accepted here converts to the same integer exactly.
    if (std::isfinite(*r) && *r == std::trunc(*r) && std::abs(*r) < 9e15) return static_cast<std::int64_t>(*r);
  }
  return std::nullopt;
}

}  // namespace

std::expected<bool, EditError> read_text_encoding(const pdf::CosDocument& document,
                                                  const pdf::CosDictionary& font) {
  const auto subtype = pdf::dict_get_name(font, "Subtype");
  if (!subtype || *subtype != "Type0") return false;
  const pdf::CosObject* encoding = font.get("Encoding");
  if (encoding == nullptr) return false;
  pdf::CosObject current = pdf::clone_object(*encoding);
  pdf::CosObjectIdSet visited;
  std::uint32_t level = 0;
  for (;;) {
    if (const auto* id = current.as_reference()) {
      // A true result means this reference was already followed; without the test, CMaps that use
      // each other would be decoded again until the level limit.
      if (pdf::object_id_set_insert(visited, *id)) return std::unexpected(fail("the text encoding is cyclic"));
    }
    const pdf::SharedObject resolved = pdf::resolve_object(document, current);
    if (resolved && resolved->as_name() != nullptr) {
      const std::string& name = resolved->as_name()->bytes;
      // Identity-V gives true and Identity-H false.
      return name.size() >= 2 && name.ends_with("-V");
    }
    const pdf::CosStream* stream = resolved ? resolved->as_stream() : nullptr;
    if (stream == nullptr) return std::unexpected(fail("the text encoding is invalid"));
    if (const pdf::CosObject* wmode = stream->dict.get("WMode")) {
      const auto value = integral(*wmode);
      if (!value || (*value != 0 && *value != 1)) {
        return std::unexpected(fail("the text writing mode is invalid"));
      }
      // A dictionary value of 0 does not settle it: the body or a CMap further down can still say
      // 1.
      if (*value == 1) return true;
    }
    auto decoded = pdf::decode_stream(*stream, cmap_decode_limit);
    if (!decoded) {
      return std::unexpected(fail("the text encoding cannot be decoded within its size limit"));
    }
    const content::ParsedContent parsed = content::parse_content(*decoded, {});
    const auto& ops = parsed.operations;
    // Read from the end, so that the last definition of WMode wins.
    for (auto it = ops.rbegin(); it != ops.rend(); ++it) {
      if (it->op != "def" || it->operands.empty() || !it->operands[0].is_name("WMode")) continue;
      if (it->operands.size() < 2) return std::unexpected(fail("the text writing mode is invalid"));
      const pdf::CosObject& v = it->operands[1];
      double number = 0;
      if (const auto* i = v.as_integer()) {
        number = static_cast<double>(*i);
      } else if (const auto* r = v.as_real()) {
        number = *r;
      } else {
        return std::unexpected(fail("the text writing mode is invalid"));
      }
      // Unlike in the dictionary, a 0 defined in the body is final.
      if (number == 0) return false;
      if (number == 1) return true;
      return std::unexpected(fail("the text writing mode is invalid"));
    }
    std::optional<pdf::CosObject> next;
    if (const pdf::CosObject* use = stream->dict.get("UseCMap")) {
      next = pdf::clone_object(*use);
    } else {
      for (auto it = ops.rbegin(); it != ops.rend(); ++it) {
        // Only the last usecmap counts, and its name operand ends the next turn at the suffix
        // test.
        if (it->op != "usecmap") continue;
        if (!it->operands.empty()) next = pdf::clone_object(it->operands[0]);
        break;
      }
    }
    ++level;
    // Tested before the end of the chain, so an undecided stream at the limit fails even when
    // nothing follows it.
    if (level >= cmap_chain_limit) return std::unexpected(fail("the text encoding is nested too deeply"));
    if (!next) return false;
    current = std::move(*next);
  }
}

std::optional<std::string> unicode_text_for_code(const fonts::PdfFont& font, std::uint32_t code) {
  return fonts::code_text(font.unicode_map, code);
}

}  // namespace varnosta::edit

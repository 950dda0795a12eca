#pragma once

#include "a11y/tagging_errors.hpp"
#include "content/pages.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <vector>

// Rewriting a page's tagged content as artifact content: the opening of
// every marked-content sequence that carries one of a set of MCIDs becomes
// "/Artifact BMC", only the content streams that change are written anew,
// and content that cannot be read reliably is never touched.
namespace varnosta::a11y {

enum class ContentDecodeState : std::uint8_t {
  Complete = 0,
  // A filter failed part of the way; the bytes are what it decoded.
  Damaged = 1,
  // Decoding failed; no bytes.
  Unreadable = 2,
};

// One element of a page's Contents, in Contents order.
struct ContentPart {
  pdf::CosObject element;  // as it stands in Contents
  std::optional<pdf::CosStream> stream;
  pdf::ByteBuffer decoded;
  ContentDecodeState state = ContentDecodeState::Complete;
};

enum class ArtifactRewriteOutcome : std::uint8_t { Changed = 0, NothingMarked = 1, Damaged = 2 };

// The MCID of a BDC's property list: an inline dictionary's, or that of
// the page's Properties entry a name stands for.
std::optional<std::int64_t> marked_content_mcid(const pdf::CosDocument& document,
                                                const pdf::CosDictionary& properties,
                                                const pdf::CosObject& operand);

// The page's content parts decoded under one default budget; none when the
// budget ran out (the page has too much content).
std::optional<std::vector<ContentPart>> load_page_content_parts(const pdf::CosDocument& document,
                                                                const content::PageEntry& page);

// With `require_all`, only when every MCID of the set is found. The page's
// new Contents is stored on Changed; otherwise nothing is written.
std::expected<ArtifactRewriteOutcome, FigureTagError> rewrite_marked_content_as_artifact(
    pdf::CosDocument& document, const content::PageEntry& page, const std::vector<ContentPart>& parts,
    const std::set<std::int64_t>& mcids, bool require_all);

}  // namespace varnosta::a11y

#pragma once

#include "content/content_operation.hpp"
#include "content/joined_content.hpp"
#include "content/matrix.hpp"
#include "content/pages.hpp"
#include "edit/edit_error.hpp"
#include "pdf/decode_budget.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <cstdint>
#include <expected>
#include <span>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// A page's content streams as read for editing: each part with its decoded
// bytes and how well it decoded, and the parts joined for parsing.
namespace varnosta::edit {

enum class ContentPartState : std::uint8_t { Intact = 0, DamagedPartway = 1, Unreadable = 2 };

struct ContentPart {
  pdf::ByteBuffer data;
  pdf::CosObject source;  // the Contents element as found
  ContentPartState state = ContentPartState::Intact;
};

// Under a fresh 256 MiB budget.
std::expected<std::vector<ContentPart>, EditError> read_page_content(
    const pdf::CosDocument& document, const pdf::CosDictionary& page);
// Under the caller's budget, which is charged; fails only when it runs out
// ("the page content is too large to read: " and the decoding error).
std::expected<std::vector<ContentPart>, EditError> read_content_limited(
    const pdf::CosDocument& document, const pdf::CosDictionary& page, pdf::DecodeBudget& budget);
content::JoinedContent read_content_parts(std::span<const ContentPart> parts);

// A page's content as its edits read it: the page, its streams, their bytes
// joined and the operations parsed from them.
struct PageContent {
  content::PageEntry page;
  std::vector<ContentPart> parts;
  content::JoinedContent joined;
  std::vector<content::ContentOperation> operations;
};
// Streams that did not decode whole are kept with their state.
std::expected<PageContent, EditError> read_page_for_edit(const pdf::CosDocument& document,
                                                         std::uint64_t page_index);
// Refused when a stream did not decode whole: "page content could not be
// completely decoded; cannot <what> safely".
std::expected<PageContent, EditError> read_intact_page_for_edit(const pdf::CosDocument& document,
                                                                std::uint64_t page_index,
                                                                std::string_view what);

// Takes off the page's own XObject resources those of `candidates` that
// nothing on the page draws any more (its content, or a form drawing with
// the page's resources): left there, what a deleted image or form held
// would stay in the file, readable though no longer shown. Nothing goes
// when the content does not read whole; inherited resources are not
// touched.
std::expected<void, EditError> drop_undrawn_xobjects(pdf::CosDocument& document, std::uint64_t page_index,
                                                    const std::set<std::string>& candidates);

// The matrix in force along a walk over a page's operations: q saves it, Q
// brings back the one saved last, cm is put before it (read by its last
// six numbers, as viewers read a cm with more operands).
class MatrixWalk {
 public:
  explicit MatrixWalk(std::size_t nesting_limit) : limit_(nesting_limit) {}
  // Refused ("the page graphics state is nested too deeply") when a q goes
  // past the limit.
  std::expected<void, EditError> step(const content::ContentOperation& operation);
  const content::Matrix& matrix() const { return matrix_; }

 private:
  std::size_t limit_;
  content::Matrix matrix_;
  std::vector<content::Matrix> saved_;
};

// Whether a content stream holds no bytes at all in the file (and names no
// outside file for them): it draws nothing whatever its filters, as every
// reader takes it, so it reads as empty content rather than as data its
// filter fails on.
bool stream_holds_nothing(const pdf::CosStream& stream);

// The dictionary a value stands for: a reference resolved (the object kept
// in `holder`) to a dictionary or a stream's dictionary, or a direct
// dictionary as it is; none otherwise (a direct stream included).
const pdf::CosDictionary* resolve_dict_ref(const pdf::CosDocument& document,
                                           const pdf::CosObject& value, pdf::SharedObject& holder);

}  // namespace varnosta::edit

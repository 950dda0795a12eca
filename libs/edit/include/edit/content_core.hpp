#pragma once

#include "content/content_operation.hpp"
#include "content/joined_content.hpp"
#include "content/matrix.hpp"
#include "content/pages.hpp"
#include "edit/edit_error.hpp"
#include "edit/page_content.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The edit content core: every change to content already on a page is a set
// of byte-range replacements on the page's joined content, applied stream by
// stream; only the streams that changed are written, as new Flate streams,
// and a change that a damaged or undecodable stream would make unsafe is
// refused before anything is written.
namespace varnosta::edit {

using content::PageEntry;

// One change to the joined content: the bytes from start to end (exclusive)
// become the replacement; start == end inserts.
struct ContentReplacement {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  pdf::ByteBuffer replacement;
  friend bool operator==(const ContentReplacement&, const ContentReplacement&) = default;
};

// The four refusals of write_page_content_checked.
inline constexpr std::string_view change_after_damage_message =
    "this change comes after a content stream that is damaged or can't be decoded, and what wasn't read can "
    "change how the rest of the page reads";
inline constexpr std::string_view text_object_into_damage_message =
    "this change is in a text object that goes on in a content stream that is damaged or can't be decoded, "
    "whose text starts where this text ends";
inline constexpr std::string_view damaged_stream_message =
    "this change is in a content stream that is damaged partway, and rewriting it would lose what follows the "
    "damage";
inline constexpr std::string_view undecodable_stream_message =
    "this change is in a content stream that can't be decoded, and rewriting it would lose it";

// The node of the page readers number `page_index` (from 0), where a page
// object the tree lists twice is two pages: MissingPage past the end, and
// refused for the second listing of a page object, which an edit would
// change on the first too.
std::expected<const content::PageNode*, EditError> numbered_page_node(const pdf::CosDocument& document,
                                                                      std::span<const content::PageNode> nodes,
                                                                      std::uint64_t page_index);
// The places in `nodes` (the page list, each page object once) of the pages
// readers number `pages`, each checked as numbered_page_node checks it.
std::expected<std::vector<std::uint64_t>, EditError> listing_indices(const pdf::CosDocument& document,
                                                                     std::span<const content::PageNode> nodes,
                                                                     std::span<const std::uint64_t> pages);
// The nodes by the numbers readers give the pages: a page object the tree
// lists twice has its node at both numbers. Each of `pages` is checked as
// numbered_page_node checks it.
std::expected<std::vector<content::PageNode>, EditError> numbered_page_nodes(const pdf::CosDocument& document,
                                                                           std::span<const std::uint64_t> pages);
// The page readers number `page_index` (from 0), as numbered_page_node
// finds it.
std::expected<PageEntry, EditError> page_for_edit(const pdf::CosDocument& document, std::uint64_t page_index);
// The page of a listed node read again by its id, with the inherited
// attributes the listing found; none when it is no longer a dictionary.
// Edits of many pages list them once and read each page this way.
std::optional<PageEntry> page_entry_of_node(const pdf::CosDocument& document, const content::PageNode& node);

// The new bytes of every part, in part order. Replacements come sorted by
// start (a stable sort keeps equal starts in the edit's order); a start
// before the end of an earlier one is clamped. Separators are never copied.
std::vector<pdf::ByteBuffer> apply_content_replacements(const content::JoinedContent& joined,
                                                        std::vector<ContentReplacement> replacements);

// Nothing, or the comes-after-damage refusal when a part after the first
// damaged or undecodable one changed.
std::expected<void, EditError> check_no_damage_before(std::span<const ContentPart> parts,
                                                      std::optional<std::size_t> last_changed);

// The new value of the page's Contents: unchanged parts keep their entries,
// each changed part becomes a new Flate stream (its old dictionary without
// Length); one entry stands alone, several form an array. On a refusal
// nothing has been added to the document.
std::expected<pdf::CosObject, EditError> write_page_content_checked(pdf::CosDocument& document,
                                                                    std::span<const ContentPart> parts,
                                                                    std::vector<pdf::ByteBuffer> new_parts);

// The store step after every content write: the page object deep-copied
// with its Contents set to the value, replacing it under the same id; a
// page that is neither a dictionary nor a stream fails with the object
// layer's not-a-dictionary error.
std::expected<void, EditError> clone_resolved_object(pdf::CosDocument& document, pdf::CosObjectId page,
                                                     pdf::CosObject contents);
// The replacements (in any order) applied to the page's joined content,
// written with the checks above and stored on a copy of the document that
// replaces it only when every step succeeded.
std::expected<void, EditError> replace_page_content(pdf::CosDocument& document, pdf::CosObjectId page,
                                                    std::span<const ContentPart> parts,
                                                    const content::JoinedContent& joined,
                                                    std::vector<ContentReplacement> replacements);
// The same over the content an edit read.
std::expected<void, EditError> replace_page_content(pdf::CosDocument& document,
                                                    const PageContent& content,
                                                    std::vector<ContentReplacement> replacements,
                                                    const pdf::CosDictionary* resources = nullptr);
// The same, with Resources set to a direct copy of the dictionary when one
// is given.
std::expected<void, EditError> clone_resolved_object(pdf::CosDocument& document, pdf::CosObjectId page,
                                                     pdf::CosObject contents, const pdf::CosDictionary* resources);

// Nothing, or a refusal when a chosen index (into a list of `count` things
// called `noun`) stands twice or past the list's end.
std::expected<void, EditError> check_selection(std::span<const std::uint64_t> selection,
                                               std::size_t count, std::string_view noun);

// The bytes an operation was read from.
std::string original_bytes(const content::JoinedContent& joined,
                           const content::ContentOperation& operation);
// The line feed put in front of new bytes that would otherwise run on from
// the byte before them; nothing when white space stands there.
std::string lead_for(const content::JoinedContent& joined, std::uint64_t start);
ContentReplacement text_replacement(std::uint64_t start, std::uint64_t end, std::string_view text);
// Operations written as content, each on a line of its own.
std::string written_operations(std::span<const content::ContentOperation> operations);
// One operation written, without the line feed after it.
std::string written_operation(const content::ContentOperation& operation);

// The short decimal (four places) a number stands within a billionth of,
// else the number at full precision: rounding every number to four places
// would shift a large image's edges and flatten a small one.
double tidy_number(double value);
pdf::CosObject real_operand(double value);
// The cm of a matrix, its numbers as real_operand writes them.
content::ContentOperation cm_operation(const content::Matrix& matrix);
// One operation drawn under a matrix of its own: the lead lead_for gives,
// then "q", the cm, the operation's bytes as read and "Q". What is in force
// around the operation (clip, ExtGState, colours) still holds inside, and
// nothing else drawn around it moves.
std::string operation_under_matrix(const content::JoinedContent& joined,
                                   const content::ContentOperation& operation,
                                   const content::Matrix& matrix);

// Nothing, or the refusal of a move that is not finite, is over a billion
// points or moves nothing.
std::expected<void, EditError> check_move(double dx, double dy);
// A page-space offset in the space that `matrix` maps onto the page,
// refused ("<noun> has no area", "the <noun> move is too large") when it
// does not come out finite.
std::expected<std::pair<double, double>, EditError> offset_in_space(const content::Matrix& matrix,
                                                                    double dx, double dy,
                                                                    std::string_view noun);

std::vector<pdf::CosObject> clone_object_vec(std::span<const pdf::CosObject> objects);
void push_content_op(std::vector<content::ContentOperation>& operations, content::ContentOperation operation);

// An owned copy of an optional page entry.
std::optional<PageEntry> clone_optional_page_entry(const PageEntry* entry);

}  // namespace varnosta::edit

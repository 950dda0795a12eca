#pragma once

#include "content/content_operation.hpp"
#include "content/pages.hpp"
#include "edit/edit_error.hpp"
#include "edit/page_edit_records.hpp"
#include "pdf/document.hpp"
#include "pdf/flate_stream_maker.hpp"
#include "pdf/object.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Placed content: new content streams put behind or on top of a page's own
// content, tagged under VNMark with their kind, with the page's leaking
// state enclosed in a pair of private wrap streams; the nesting analysis
// behind it, the opening of a placed mark, the standard fonts and opacity
// states of marks, and the fingerprint of content the engine wrote.
namespace varnosta::edit {

// The opening and closing wrap streams, byte for byte (the closing one
// without the EMC and Q pieces that come before its end).
inline constexpr std::string_view wrap_opening_data = "q %Varnosta\n";
inline constexpr std::string_view wrap_closing_end = "\nQ %Varnosta\n";
inline constexpr std::string_view nested_too_deeply_message =
    "the page's marked content is nested too deeply to add anything on top of it";

// Limits of the nesting analysis.
inline constexpr std::uint64_t nesting_stream_limit = 100000;
inline constexpr std::uint64_t nesting_decode_limit = 134217728;
inline constexpr std::uint64_t nesting_operation_limit = 1000000;
inline constexpr std::uint64_t nesting_save_limit = 10000;
inline constexpr std::uint64_t nesting_marked_limit = 10000;

// An opening wrap stream and the closing one whose q and final Q match,
// as indices into the page's Contents elements.
struct WrapPair {
  std::uint64_t opening = 0;
  std::uint64_t closing = 0;
  friend bool operator==(const WrapPair&, const WrapPair&) = default;
};

enum class NestingKind : std::uint8_t { Balanced, NeedsWrap, Unbalanced, TooDeep };

// Balanced and NeedsWrap: where a wrap may begin (start), the marked content
// left open and the wrap pairs found; Unbalanced: the q and the marked
// content left open.
struct ContentNesting {
  NestingKind kind = NestingKind::Balanced;
  std::uint64_t start = 0;
  std::uint64_t open_saves = 0;
  std::uint64_t open_marked = 0;
  std::vector<WrapPair> wrap_pairs;
  friend bool operator==(const ContentNesting&, const ContentNesting&) = default;
};

// The nesting that placing on top left on pages, recorded where the
// placing could tell it from its own analysis of the page and the streams
// it added, for a later placement on the same pages, which takes it instead
// of reading their Contents again. A page's record holds only while its
// Contents are still the very objects recorded.
class PlacedNestings {
 public:
  // The record of the page when `elements` (its Contents without the
  // elements that stand for nothing) are the recorded objects, in order.
  const ContentNesting* find(const pdf::CosDocument& document, pdf::CosObjectId page,
                             std::span<const pdf::CosObject> elements) const;
  void record(pdf::CosObjectId page, std::vector<pdf::SharedObject> objects, ContentNesting nesting);
  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    std::vector<pdf::SharedObject> objects;
    ContentNesting nesting;
  };
  std::map<pdf::CosObjectId, Entry> entries_;
};

// The kind name written after /VNMark.
std::string_view mark_kind_name(MarkKind kind);

// The placed stream's dictionary: << /VNMark /kind >>.
pdf::CosDictionary placed_stream_dictionary(std::string_view kind);

// The VNMark Name of an element's resolved dictionary (a stream's counts);
// none when it has none.
std::optional<std::string> placed_stream_kind(const pdf::CosDocument& document, const pdf::CosObject& element);

// The page's Contents as elements without changing the document: a direct
// value that is not an array is one element as it stands.
std::vector<pdf::CosObject> page_contents_elements(const pdf::CosDocument& document, pdf::CosObjectId page);

// The page's Contents as elements: none when absent, the elements of a
// direct or referenced array, one reference for anything else; a direct
// value that is not an array is stored as a new object first. A page
// object that is neither a dictionary nor a stream has none.
std::vector<pdf::CosObject> read_page_contents(pdf::CosDocument& document, pdf::CosObjectId page);

ContentNesting analyse_content_nesting(const pdf::CosDocument& document, std::span<const pdf::CosObject> elements);

bool is_wrap_stream(const pdf::CosDocument& document, std::span<const pdf::CosObject> elements, std::uint64_t index);
bool is_wrap_opening(std::span<const std::uint8_t> data);
bool is_wrap_closing(std::span<const std::uint8_t> data);

// Stores the content as a new Flate stream of the kind, behind the page's
// own content or on top of it (wrapping leaking content first); gives the
// new stream's id.
std::expected<pdf::CosObjectId, EditError> wrap_placed_content(pdf::CosDocument& document, pdf::CosObjectId page,
                                                               std::string_view kind, pdf::ByteBuffer content,
                                                               bool behind);

// "q\n/Artifact <</Type /Pagination /Subtype /S /VNMark /K>> BDC\n" and the
// matrix with " cm\n", numbers in the object writer's form.
std::string artifact_prefix(MarkKind kind, std::string_view subtype, const std::array<double, 6>& matrix);

// VNHelv (and VNTimes or VNCour when the content names them), and with
// opacity the state VNGS{percent}, into a copy of the page's effective
// Resources stored directly on the page.
std::expected<void, EditError> install_standard_fonts(pdf::CosDocument& document, const content::PageEntry& page,
                                                      bool with_opacity,
                                                      std::optional<std::span<const std::uint8_t>> content,
                                                      double opacity);
// "VNGS" and round(opacity × 100), halves away from zero (NaN gives 0).
std::string opacity_state_name(double opacity);

// SHA-256 of the canonical serialisation of the operations.
std::array<std::uint8_t, 32> fingerprint_operations(std::span<const content::ContentOperation> operations);

// Reads the page's Contents and refuses when its marked content nests too
// deeply to place anything on top; changes nothing.
std::expected<void, EditError> page_content_streams(const pdf::CosDocument& document, pdf::CosObjectId page);

// Finished content placed on top of one page under the caller's kind (the
// recognised-text layer's "OCR", redaction's "Redaction"), with the
// standard fonts it names installed; gives the new stream's id.
std::expected<pdf::CosObjectId, EditError> place_marked_content(pdf::CosDocument& document,
                                                                std::uint64_t page_index, std::string_view kind,
                                                                pdf::ByteBuffer content);
// The same on a page the caller listed, for callers that place on many
// pages.
std::expected<pdf::CosObjectId, EditError> place_marked_content(pdf::CosDocument& document,
                                                                const content::PageNode& node, std::string_view kind,
                                                                pdf::ByteBuffer content);
// The same with the nesting of the page's Contents as they stand read
// beforehand (analyse_content_nesting of page_contents_elements), for
// callers that read it for many pages at once; `streams`, when given, makes
// the placed stream (one that made it for the same content already, as on
// another thread beforehand, gives its compressed bytes again).
std::expected<pdf::CosObjectId, EditError> place_marked_content(
    pdf::CosDocument& document, const content::PageNode& node, std::string_view kind,
    pdf::ByteBuffer content, const ContentNesting& nesting,
    pdf::FlateStreamMaker* streams = nullptr);

// Takes every placed stream of the kind off the given pages (indices from
// 0, all checked first), and with them the wrap streams that nothing placed
// follows any more; gives the number of mark streams removed.
std::expected<std::uint64_t, EditError> remove_added_marks(pdf::CosDocument& document,
                                                           std::span<const std::uint64_t> page_indices,
                                                           MarkKind kind);

}  // namespace varnosta::edit

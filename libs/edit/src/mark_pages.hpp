#pragma once

#include "content/matrix.hpp"
#include "content/pages.hpp"
#include "edit/edit_error.hpp"
#include "edit/page_fill.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

// The pages as the mark writers read them, listed once per call, and the
// resources they install into a page's own copy of its effective
// Resources.
namespace varnosta::pdf {
class FlateStreamMaker;
}

namespace varnosta::edit {
struct ContentNesting;
class PlacedNestings;
}

namespace varnosta::edit::detail {

// The dictionary a Resources value or one of its categories stands for,
// kept alive by `holder` when it is resolved. A direct dictionary is read
// where it stands: resolving would copy it, and an ancestor's direct
// Resources may be large and are read for every page.
const pdf::CosDictionary* dictionary_at(const pdf::CosDocument& document, const pdf::CosObject* value,
                                        pdf::SharedObject& holder);

// One page: the page object as stored now and what it inherits, shared with
// the page listing rather than copied.
struct MarkPage {
  pdf::CosObjectId id;
  pdf::SharedObject object;
  // MediaBox, CropBox, Rotate and UserUnit in effect (small copies), for
  // the page geometry.
  pdf::CosDictionary geometry;
  // The Resources in effect, unresolved (nullptr when none), and whether it
  // comes from an ancestor; `inherited_resources` is what an ancestor gives
  // (kept when the page object has Resources of its own).
  const pdf::CosObject* resources = nullptr;
  const pdf::CosObject* inherited_resources = nullptr;

  // The page object's dictionary (a stream's counts); nullptr otherwise.
  const pdf::CosDictionary* dictionary() const;
};

// The page object read again by id, with the listing's inherited values.
MarkPage read_mark_page(const pdf::CosDocument& document, const content::PageNode& node);
// The same for a page entry that already holds its inherited values.
MarkPage mark_page_of_entry(const pdf::CosDocument& document, const content::PageEntry& entry);

std::pair<double, double> display_size(const pdf::CosDocument& document, const MarkPage& page);
content::Matrix display_matrix(const pdf::CosDocument& document, const MarkPage& page);
content::Rect visible_box(const pdf::CosDocument& document, const MarkPage& page);

// The resolved Resources and their category dictionary (Font, say), kept
// alive by the holders; nullptr when absent or not dictionaries.
const pdf::CosDictionary* page_resources(const pdf::CosDocument& document, const MarkPage& page,
                                         pdf::SharedObject& holder);
const pdf::CosDictionary* page_category(const pdf::CosDocument& document, const MarkPage& page,
                                        std::string_view category, pdf::SharedObject& resources_holder,
                                        pdf::SharedObject& category_holder);

struct OwnedPage;

// Entries to set in one category of a page's resources (Font, ExtGState,
// XObject, ColorSpace).
struct ResourceChange {
  std::string category;
  std::vector<std::pair<std::string, pdf::CosObject>> entries;
};

// The Resources sources that several pages of one call copy from, and the
// objects that their direct values were stored as: a direct dictionary or
// array that would be copied onto more than one page is stored once and
// referred to. The same holds for what the call installs: when it marks
// more than one page, each distinct font or graphics state it sets is one
// object that every page's Resources refer to.
class ResourceShare {
 public:
  // Counts the page's present source (before anything is installed).
  void count(const pdf::CosDocument& document, const MarkPage& page);

 private:
  friend std::expected<void, EditError> install_resources(pdf::CosDocument& document, OwnedPage& page,
                                                          const pdf::CosObject* inherited, ResourceShare* share,
                                                          std::span<ResourceChange> changes);
  std::map<std::string, std::uint64_t> uses_;
  std::map<std::string, pdf::CosObjectId> stored_;
  // Installed values by category, name and written form.
  std::map<std::string, pdf::CosObjectId> installed_;
  std::uint64_t pages_ = 0;
};

// The page object read by id and copied, for a change of its dictionary; a
// page object that is neither a dictionary nor a stream fails with the
// not-a-dictionary error. A mark copies the page once, makes all of its
// changes to the copy and stores it once.
struct OwnedPage {
  pdf::CosObjectId id;
  pdf::CosObject object;
  pdf::CosDictionary& dict();
};
std::expected<OwnedPage, EditError> owned_page(const pdf::CosDocument& document, pdf::CosObjectId page);
std::expected<void, EditError> store_page(pdf::CosDocument& document, OwnedPage owned);

// Copies the page's effective Resources (its own, else `inherited`),
// applies the changes (an existing name keeps its place) and sets the copy
// directly on the page object.
std::expected<void, EditError> install_resources(pdf::CosDocument& document, OwnedPage& page,
                                                 const pdf::CosObject* inherited, ResourceShare* share,
                                                 std::span<ResourceChange> changes);
// The same on the stored page object, read again by id, which is stored.
std::expected<void, EditError> install_resources(pdf::CosDocument& document, pdf::CosObjectId page,
                                                 const pdf::CosObject* inherited, ResourceShare* share,
                                                 std::span<ResourceChange> changes);

// The nestings of pages' Contents read ahead, on a few threads with a copy
// of the document each, for the placements on top that follow one page
// after another. A placement takes its page's reading only while the
// page's Contents are still the very stream objects read and each of them
// alone fixes its bytes (no filter entry refers to another object): the
// reading is then the one the placement would make itself. Pages whose
// reading does not hold are read by the placement.
class NestingsAhead {
 public:
  NestingsAhead(const pdf::CosDocument& document, std::span<const pdf::CosObjectId> pages);
  ~NestingsAhead();
  NestingsAhead(const NestingsAhead&) = delete;
  NestingsAhead& operator=(const NestingsAhead&) = delete;

  struct Reading;
  // The reading of the page made ahead, when `elements` (its Contents as
  // the placement reads them) resolve in `document` to the objects read;
  // the first call waits for the threads.
  const Reading* find(const pdf::CosDocument& document, pdf::CosObjectId page,
                      std::span<const pdf::CosObject> elements);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// What a placement may take and leave beside the page: `known` may hold
// the nesting of the page's Contents as they stand; `left`, when given,
// records the nesting of the Contents a placement on top writes where it
// can tell it from its own analysis; `streams`, when given, makes the
// placed stream (a run of placements of the same content compresses it
// once); `ahead`, when given, may hold the page's nesting read ahead.
struct PlaceAids {
  const PlacedNestings* known = nullptr;
  PlacedNestings* left = nullptr;
  pdf::FlateStreamMaker* streams = nullptr;
  NestingsAhead* ahead = nullptr;
};

// wrap_placed_content on the page's copy, which with `always_wrap`
// encloses the page's own content on top even when nothing of it leaks.
// `nesting`, when given, is what analyse_content_nesting gave for the
// page's Contents as they stand.
std::expected<pdf::CosObjectId, EditError> place_content(pdf::CosDocument& document, OwnedPage& page,
                                                         std::string_view kind, pdf::ByteBuffer content, bool behind,
                                                         bool always_wrap, const ContentNesting* nesting = nullptr,
                                                         PlaceAids aids = {});

// The font and opacity entries of the standard fonts (VNHelv, and VNTimes
// or VNCour when the content names them) and the VNGS state.
std::vector<ResourceChange> standard_font_changes(std::optional<std::span<const std::uint8_t>> content,
                                                  bool with_opacity, double opacity);

// find_leading_page_fill with the page's Resources value given apart
// (unresolved, as a MarkPage holds it), read where it stands.
std::optional<LeadingFillScan> find_leading_fill(const pdf::CosDocument& document, const pdf::CosDictionary& page,
                                                 const pdf::CosObject* resources,
                                                 const ContentOverride* override_data = nullptr);

}  // namespace varnosta::edit::detail

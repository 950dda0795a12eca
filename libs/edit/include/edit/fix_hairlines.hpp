#pragma once

#include "edit/edit_error.hpp"
#include "edit/page_edit_records.hpp"
#include "pdf/decode_budget.hpp"
#include "pdf/document.hpp"

#include <cstdint>
#include <expected>
#include <span>

// Hairline repair: on the chosen pages every stroke drawn thinner than the
// threshold in default user space gets a `w` before its path that draws it
// at the chosen width, and the width it had is set again after the painting
// operator. The Form XObjects the pages draw are followed (32 levels deep,
// 4096 repairs a call); a form that another page or an annotation appearance
// also draws is repaired in a copy, and a form drawn at several scales gets
// one repaired copy per scale under a name of its own (Fm, Fm_hl1, ...).
// On request the glyph procedures of Type 3 fonts and tiling patterns are
// repaired too, in place even when shared. Annotation appearances are never
// changed. Streams without a fix keep their bytes.
namespace varnosta::edit {

struct HairlineReport {
  std::uint64_t strokes_fixed = 0;
  // Request entries (a page listed twice counts twice) with a fix.
  std::uint64_t pages_changed = 0;
  // Glyph procedures and patterns changed in place that pages not chosen or
  // annotation appearances draw too.
  std::uint64_t shared_resources_changed = 0;
  // Request entries whose page content streams could not be read (a
  // stream that fails to decode, an element that is no stream): their
  // strokes were not looked at.
  std::uint64_t pages_unread = 0;
  friend bool operator==(const HairlineReport&, const HairlineReport&) = default;
};

inline constexpr double hairline_width_limit = 10;
inline constexpr std::uint64_t hairline_form_repair_limit = 4096;
inline constexpr std::uint64_t hairline_form_depth_limit = 32;
// Each form, glyph procedure, pattern and page stream decodes to at most
// this many bytes, and all of one call's decoding to at most the budget;
// a stream past either stays as it is.
inline constexpr std::uint64_t hairline_stream_decode_limit = 268435456;
inline constexpr std::uint64_t hairline_decode_budget_bytes = 1073741824;

// The pages (from 0) in the order given, a repeat processed again. The
// checks (page indexes, then the widths) come before any change; on a later
// error the document may hold the changes of earlier pages.
std::expected<HairlineReport, EditError> fix_hairlines(pdf::CosDocument& document,
                                                       std::span<const std::uint64_t> pages,
                                                       const HairlineOptions& options);
// The same, drawing all decoding on the budget given.
std::expected<HairlineReport, EditError> fix_hairlines(pdf::CosDocument& document,
                                                       std::span<const std::uint64_t> pages,
                                                       const HairlineOptions& options, pdf::DecodeBudget& budget);

}  // namespace varnosta::edit

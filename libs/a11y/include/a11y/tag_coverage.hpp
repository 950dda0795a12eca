#pragma once

#include "pdf/decode_budget.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <cstddef>
#include <cstdint>
#include <set>

// Which of a page's text the structure tree can reach: the page's content
// walked with the form XObjects it paints, the marked-content nesting
// followed through them, and every text-showing operator sorted into
// artifact, tagged (under an MCID) or untagged. Nothing is drawn and
// nothing changes; content that cannot be read is said to be unread.
namespace varnosta::a11y {

// Forms painted inside forms are followed this deep, and this many form
// paintings are followed on one page or appearance.
inline constexpr std::size_t coverage_form_depth_limit = 32;
inline constexpr std::size_t coverage_form_paint_limit = 10000;
// What one check may read over all the pages and appearances it walks: the
// decoded bytes and the content operations.
inline constexpr std::uint64_t coverage_operation_limit = 20000000;
struct CoverageBudget {
  pdf::DecodeBudget decode = pdf::default_decode_budget();
  std::uint64_t operations_left = coverage_operation_limit;
};

struct ContentCoverage {
  // Operators that show a non-empty string outside every artifact and
  // outside every marked-content sequence that carries a usable MCID.
  std::uint64_t untagged_shows = 0;
  // Of those, the ones inside form XObjects.
  std::uint64_t untagged_in_forms = 0;
  // The MCIDs of the page's own content under which text is shown, also
  // by a form painted inside the sequence.
  std::set<std::int64_t> text_mcids;
  // False when some content was not read: a stream that does not decode,
  // a form nested or painted beyond the limits, the budget spent.
  bool complete = true;
};

// `page` is a page dictionary as the page list gives it (inherited
// Resources filled in).
ContentCoverage page_content_coverage(const pdf::CosDocument& document,
                                      const pdf::CosDictionary& page, CoverageBudget& budget);

// An appearance stream or any other form, walked with no tag around it;
// its MCIDs belong to the form, not a page, and are not listed.
ContentCoverage form_content_coverage(const pdf::CosDocument& document, const pdf::CosStream& form,
                                      CoverageBudget& budget);

}  // namespace varnosta::a11y

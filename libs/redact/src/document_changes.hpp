#pragma once

// What differs between two states of one document, and whether a value
// reaches any of it through its references.
#include "content/pages.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace varnosta::redact {

// The numbers of the objects that read differently in `after` than in
// `before`, an earlier state of the same document: those of either edit
// table that the other does not hold the same. None when the two are not
// states of one file, or when a change can reach objects that no
// reference leads to.
std::optional<std::set<std::uint32_t>> changed_objects(const pdf::CosDocument& before,
                                                       const pdf::CosDocument& after);

// Whether a listed page reaches one of the changed objects through its
// references (the keys a count does not read aside). Past a limit of
// visits every page counts as reaching one.
class ChangeReach {
 public:
  ChangeReach(const pdf::CosDocument& document, const std::set<std::uint32_t>& changed)
      : document_(document), changed_(changed) {}

  bool reaches(const pdf::CosDictionary& listed);

 private:
  static constexpr std::uint64_t visit_limit = 10000000;
  const pdf::CosDocument& document_;
  const std::set<std::uint32_t>& changed_;
  std::set<pdf::CosObjectId> clean_;
  std::uint64_t visits_ = 0;
};

// For each page of `pages`, a listing of `after`, whether it reads as the
// page at its place in `before_pages` read in `before`, an earlier state of
// the same document: the same page as listed (its parent, comments, beads
// and the other keys no count of the page's content reads aside) that
// reaches no changed object. All false when the listings differ in length
// or the changes can't be told.
std::vector<bool> pages_left_as_they_were(const pdf::CosDocument& before,
                                          const std::vector<content::PageEntry>& before_pages,
                                          const pdf::CosDocument& after,
                                          const std::vector<content::PageEntry>& pages);

}  // namespace varnosta::redact

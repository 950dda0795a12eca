#pragma once

// What differs between two states of one document, and whether a value
// reaches any of it through its references.
#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <cstdint>
#include <optional>
#include <set>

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

}  // namespace varnosta::redact

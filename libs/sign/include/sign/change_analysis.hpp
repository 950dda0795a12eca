#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace varnosta::sign {

enum class ChangeVerdict : std::uint8_t {
  Unchanged = 0,
  Permitted = 1,
  NotPermitted = 2,
};

// What changed in the file after a signature, as its report keeps it.
struct ChangeAnalysis {
  ChangeVerdict verdict = ChangeVerdict::Unchanged;
  // Category texts, each once, in the order first found: the constant
  // texts of the change categories, and "locked field NAME" for a field a
  // signature locked.
  std::vector<std::string> categories;
  // Whether comments that the signed pages showed were taken off them,
  // whatever the verdict: what they covered shows now.
  bool comments_removed = false;
  // Whether a comment added to a signed page since draws, opaquely, over
  // what that page showed when signed, whatever the verdict: a permitted
  // comment can still hide the signed words.
  bool comments_cover_content = false;
  // Whether a comment the signed page showed was since moved, resized or
  // drawn anew so that it draws, opaquely, over what that page showed
  // where it did not when signed, whatever the verdict.
  bool changed_comments_cover_content = false;

  friend bool operator==(const ChangeAnalysis&, const ChangeAnalysis&) = default;
};

}  // namespace varnosta::sign

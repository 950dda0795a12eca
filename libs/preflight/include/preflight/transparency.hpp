#pragma once

#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

// Per page: whether anything drawn uses transparency, and the blend modes
// named that ISO 32000-1 does not define. The walker here reads what
// resources name; the check of a document asks it of what content paints
// (drawn_content.hpp), with the judgments of one object below.
namespace varnosta::preflight {

inline constexpr std::uint64_t transparency_visit_limit = 4096;
inline constexpr std::uint64_t transparency_depth_limit = 32;
inline constexpr std::size_t transparency_cache_limit = 65536;
inline constexpr std::size_t blend_mode_name_limit = 32;

struct TransparencySummary {
  std::vector<std::string> blend_modes;  // distinct, in the order met, at most 32
  bool uses_transparency = false;
};

// The summaries of indirect objects fully examined, shared by the pages of
// one document check.
using SummaryCache = std::unordered_map<pdf::CosObjectId, TransparencySummary, pdf::CosObjectIdHash>;

enum class TransparencyVisitor { Resources, XObject, ExtGState, Font, Pattern };

class TransparencyWalker {
 public:
  TransparencyWalker(const pdf::CosDocument& document, SummaryCache& cache)
      : document_(document), cache_(cache) {}

  void walk_object(const pdf::CosObject& object, std::uint64_t depth, TransparencyVisitor visitor);
  const TransparencySummary& summary() const { return summary_; }
  std::uint64_t gave_up() const { return gave_up_; }

 private:
  void visit(const pdf::CosObject& object, std::uint64_t depth, TransparencyVisitor visitor);
  void visit_resources(const pdf::CosObject& object, std::uint64_t depth);
  void visit_xobject(const pdf::CosObject& object, std::uint64_t depth);
  void visit_ext_gstate(const pdf::CosObject& object);
  void visit_font(const pdf::CosObject& object, std::uint64_t depth);
  void visit_pattern(const pdf::CosObject& object, std::uint64_t depth);
  void give_up() { gave_up_ = gave_up_ == UINT64_MAX ? gave_up_ : gave_up_ + 1; }

  const pdf::CosDocument& document_;
  SummaryCache& cache_;
  TransparencySummary summary_;
  std::unordered_map<pdf::CosObjectId, std::uint64_t, pdf::CosObjectIdHash> visited_;
  std::uint64_t visits_ = 0;
  std::uint64_t gave_up_ = 0;
};

// What one graphics state adds: transparency when its blend mode isn't
// Normal or Compatible, it has a soft mask or an opacity below 1; the names
// of blend modes ISO 32000-1 doesn't define.
void judge_ext_gstate(const pdf::CosDocument& document, const pdf::CosDictionary& gs, TransparencySummary& summary);
// An image with a soft mask, or soft-mask data in its samples.
bool image_uses_transparency(const pdf::CosDocument& document, const pdf::CosDictionary& image);
// A form (or page) whose group is a transparency group.
bool has_transparency_group(const pdf::CosDocument& document, const pdf::CosDictionary& dict);

void merge_summary(TransparencySummary& into, const TransparencySummary& from);
void add_blend_mode_name(TransparencySummary& summary, std::string name);

}  // namespace varnosta::preflight

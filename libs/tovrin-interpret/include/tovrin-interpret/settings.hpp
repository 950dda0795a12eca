#pragma once

#include "tovrin-cmap/cmap.hpp"
#include "tovrin-syntax/syntax_context.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// What a caller chooses for one interpretation, the warnings it is told
// about, and the run limits that bound what one page may cost.
namespace tovrin::interpret {

enum class InterpWarning : std::uint8_t {
  ImageNotDecodable = 1,
  LimitReached = 2,
  ColorFallback = 3,
  ImageColorSpaceUnusable = 4,
  FontNotLoaded = 5,
  // Content the page names that could not be read (a part that is not a
  // stream, or one no filter decodes): damaged, not too large.
  ContentUnreadable = 6,
};

// A request to the font resolver: a standard font by index, or a fallback
// for a font that is not embedded, by its four flags and what else the
// font tells of itself (its name, weight and, for CID fonts, the character
// collection).
struct FontQuery {
  std::optional<std::uint8_t> standard_index;
  bool fixed_pitch = false;
  bool serif = false;
  bool italic = false;
  bool bold = false;
  std::optional<std::string> base_font;  // BaseFont without its subset tag
  std::optional<cmap::CidSystemInfo> collection;
  std::uint32_t weight = 400;
};

// A font program's bytes, shared.
using FontProgram = std::shared_ptr<const std::vector<std::uint8_t>>;
using CMapData = std::shared_ptr<const std::vector<std::uint8_t>>;

using FontResolver = std::function<std::optional<FontProgram>(const FontQuery&)>;
// An answer that names a face inside its bytes (a face of a collection).
struct ResolvedFontProgram {
  FontProgram bytes;
  std::uint32_t face_index = 0;
};
using FaceFontResolver = std::function<std::optional<ResolvedFontProgram>(const FontQuery&)>;
using CMapResolver = std::function<std::optional<CMapData>(const std::string&)>;
using WarningSink = std::function<void(InterpWarning)>;

class InterpFontServices;

// One caller's override of an optional-content group.
struct OcgOverride {
  std::int32_t number = 0;
  std::int32_t generation = 0;
  bool visible = true;
};

struct InterpSettings {
  std::shared_ptr<const FontResolver> font_resolver;
  // When set, asked instead of font_resolver, with the face index it gives.
  std::shared_ptr<const FaceFontResolver> face_font_resolver;
  std::shared_ptr<const CMapResolver> cmap_resolver;
  std::shared_ptr<const WarningSink> warning_sink;
  std::shared_ptr<const std::atomic<bool>> cancellation;
  // The font side of text showing; without it no text is shown.
  std::shared_ptr<const InterpFontServices> font_services;
  std::uint64_t image_budget = 1073741824;
  std::shared_ptr<const std::vector<OcgOverride>> ocg_overrides;
  // Carried for the caller and its devices; the interpreter does not read
  // them.
  std::shared_ptr<const std::vector<std::uint64_t>> caller_list_a;
  std::shared_ptr<const std::vector<std::uint64_t>> caller_list_b;
  bool caller_flag_a = true;
  bool caller_flag_b = false;
  bool apply_view_auto_states = true;
  bool cache_flag = false;

  bool cancelled() const { return cancellation && cancellation->load(std::memory_order_relaxed); }
  void report(InterpWarning warning) const {
    if (warning_sink && *warning_sink) (*warning_sink)(warning);
  }
};

// The settings with the default callbacks: the warning sink ignores
// everything, the resolvers are those of the font services.
InterpSettings default_settings();

// The settings' answer to a font query: face_font_resolver's when it is
// set, else font_resolver's at face 0; none when neither answers.
std::optional<ResolvedFontProgram> resolve_font_program(const InterpSettings& settings, const FontQuery& query);

// The standard font a fallback request resolves to: the family by fixed
// pitch, then serif, else sans (first indices 4, 8, 0), plus 1 for bold and
// 2 for italic.
std::uint8_t standard_font_for_fallback(const FontQuery& query);

// The run limits of one interpretation: owned by its page context and
// shared by the contexts made inside the run (forms, patterns, glyph
// procedures, masks and groups).
struct RunLimits {
  static constexpr std::uint32_t max_nested_forms = 50000;
  static constexpr std::uint64_t initial_decode_budget = 536870912;
  static constexpr std::uint64_t initial_triangle_budget = 33554432;

  std::uint32_t nested_forms = 0;
  std::uint64_t decode_budget = initial_decode_budget;
  std::vector<syntax::ObjectId> reference_stack;
  bool limit_flag = false;
  bool color_flag = false;
  bool image_flag = false;
  std::uint64_t image_budget = 0;
  std::uint64_t triangle_budget = initial_triangle_budget;
  // Everything charged against the decoding budget since the page began,
  // whatever was given back.
  std::uint64_t decode_charged = 0;
};

// The limits a fresh page starts from, the image budget from the settings.
void reset_run_limits(RunLimits& limits, std::uint64_t image_budget);

// Entering and leaving a form that is an indirect object: a reference
// already on the stack is refused (and sets the limit flag). Every allowed
// entry is paired with one leave; none is no reference and always allowed.
bool enter_object(RunLimits& limits, std::optional<syntax::ObjectId> id);
void leave_object(RunLimits& limits, std::optional<syntax::ObjectId> id);
// Decoded bytes against the budget: refused (setting the limit flag) when
// the budget is already 0, else subtracted saturating at 0.
bool charge_decoded(RunLimits& limits, std::uint64_t size);
void give_back_decoded(RunLimits& limits, std::uint64_t size);
// Counts one nested form invocation; false when the count is used up.
bool count_nested_form(RunLimits& limits);

}  // namespace tovrin::interpret

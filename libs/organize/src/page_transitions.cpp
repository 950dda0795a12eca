/*
 * Writes or clears the presentation transition and display time of chosen pages. The settings, the
 * indices and repeated pages are checked before the first page is stored, so a refused request
 * changes nothing. One transition dictionary is then built and put into each chosen page. The two
 * settings are independent, and leaving one unset removes its entry from the page.
 */
#include "organize/page_transitions.hpp"

#include "organize/page_tree.hpp"

#include "cos_access.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace varnosta::organize {
namespace {

using namespace detail;

constexpr std::array<std::uint16_t, 5> transition_directions = {0, 90, 180, 270, 315};

OrganizeResult<void> refuse(std::string text) {
  return std::unexpected(OrganizeError::with_message(std::move(text)));
}

// Puts a backslash before quotes and backslashes, so the end of the caller's text stays visible in
// the error message.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

bool one_of(std::string_view style, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), style) != names.end();
}

// Without a style no transition dictionary is built, so duration, direction and scale go unchecked
// then. With a style they are checked even where that style doesn't use them: a zero fly_scale is
// refused for Wipe too. The display time is checked either way.
OrganizeResult<void> check_transition(const PageTransition& t) {
  if (t.style) {
    if (std::find(transition_styles.begin(), transition_styles.end(), *t.style) ==
        transition_styles.end()) {
      return refuse(fmt::format("unknown transition style {}; one of {}", quoted(*t.style),
                                fmt::join(transition_styles, ", ")));
    }
    if (!std::isfinite(t.duration) || t.duration < 0) {
      return refuse("the transition duration must be zero or more seconds");
    }
    if (t.direction && std::find(transition_directions.begin(), transition_directions.end(),
                                 *t.direction) == transition_directions.end()) {
      return refuse(fmt::format("the direction must be one of [{}] degrees",
                                fmt::join(transition_directions, ", ")));
    }
    // Zero is refused here, although a duration of zero is accepted above. The finite test also
    // turns away NaN and infinity.
    if (!std::isfinite(t.fly_scale) || !(t.fly_scale > 0)) {
      return refuse("the Fly scale must be more than zero");
    }
  }
  if (t.display_time && (!std::isfinite(*t.display_time) || *t.display_time < 0)) {
    return refuse("the display time must be zero or more seconds");
  }
  return {};
}

// A 32-bit number as the real its shortest text names (0.3f is 0.3, not
// 0.30000001192092896).
CosObject real_of(float value) {
  const std::string text = fmt::format("{}", value);
  // Starts as the plainly widened value, which stays in place if the text can't be parsed.
  double shortest = value;
  std::from_chars(text.data(), text.data() + text.size(), shortest);
  return CosObject::real(shortest);
}

// The style must be set, as it is dereferenced without a test. An entry whose value equals the PDF
// default is left out: a duration of 1, horizontal, inward, direction 0, scale 1. Settings that
// the style doesn't use are dropped without an error.
CosDictionary transition_dictionary(const PageTransition& t) {
  const std::string& style = *t.style;
  CosDictionary trans;
  pdf::dict_set(trans, "Type", CosObject::name("Trans"));
  pdf::dict_set(trans, "S", CosObject::name(style));
  if (t.duration != 1) pdf::dict_set(trans, "D", real_of(t.duration));
  if (one_of(style, {"Split", "Blinds"}) && !t.horizontal) pdf::dict_set(trans, "Dm", CosObject::name("V"));
  if (one_of(style, {"Split", "Box", "Fly"}) && !t.inward) pdf::dict_set(trans, "M", CosObject::name("O"));
  if (one_of(style, {"Wipe", "Push", "Cover", "Uncover", "Glitter", "Fly"}) && t.direction &&
      *t.direction != 0) {
    pdf::dict_set(trans, "Di", CosObject::integer(*t.direction));
  }
  if (style == "Fly") {
    // An unset direction and direction 0 differ for Fly. Unset writes the name None, while 0
    // writes no entry and so falls back to the default of 0. For the other styles both leave the
    // entry out.
    if (!t.direction) pdf::dict_set(trans, "Di", CosObject::name("None"));
    if (t.fly_scale != 1) pdf::dict_set(trans, "SS", real_of(t.fly_scale));
    if (t.opaque_background) pdf::dict_set(trans, "B", CosObject::boolean(true));
  }
  return trans;
}

}  // namespace

OrganizeResult<void> set_page_transitions(pdf::CosDocument& document,
                                          std::span<const std::uint64_t> pages,
                                          const PageTransition& transition) {
  if (auto checked = check_transition(transition); !checked) return checked;
  auto entries = list_page_refs(document);
  if (!entries) return std::unexpected(std::move(entries.error()));
  if (auto checked = check_page_indices(pages, entries->size()); !checked) return checked;
  // A page object listed at several places has a single Trans and Dur entry, so its places can't
  // be given different settings.
  if (auto whole = check_repeated_pages_whole(*entries, pages); !whole) return whole;
  std::optional<CosDictionary> trans;
  if (transition.style) trans = transition_dictionary(transition);
  for (const std::uint64_t index : pages) {
    if (index >= entries->size()) continue;
    const CosObjectId id = (*entries)[index].id;
    auto page = owned_dictionary_object(document, id);
    if (!page) return std::unexpected(OrganizeError::from_pdf(std::move(page.error())));
    if (trans) {
      // The dictionary is passed without a move, because the next page in the loop needs it again.
      pdf::dict_set(*page->dict(), "Trans", CosObject::dictionary(*trans));
    } else {
      pdf::dict_remove(*page->dict(), "Trans");
    }
    // A display time of 0 is a value and gets written; an unset one removes whatever the page had.
    if (transition.display_time) {
      pdf::dict_set(*page->dict(), "Dur", real_of(*transition.display_time));
    } else {
      pdf::dict_remove(*page->dict(), "Dur");
    }
    if (auto stored = store(document, id, std::move(page->object)); !stored) {
      return std::unexpected(OrganizeError::from_pdf(std::move(stored.error())));
    }
  }
  return {};
}

}  // namespace varnosta::organize

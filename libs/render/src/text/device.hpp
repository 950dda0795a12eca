#pragma once

#include "render/extracted_page_text.hpp"
#include "render/text_extractor.hpp"

#include "tovrin-interpret/context.hpp"
#include "tovrin-interpret/settings.hpp"
#include "tovrin-syntax/document.hpp"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

// The text device: one page's content and annotation appearances run
// through the interpreter with a device that collects glyphs, then laid
// out in reading order.
namespace tovrin::interpret {
struct InterpGlyph;
}

namespace varnosta::render {
struct ExtractedGlyph;
struct LayoutRoom;
}

namespace varnosta::render::text {

class SystemFontCaches;
struct CodeTexts;

// Content to leave out of the text.
struct TextExclusions {
  std::unordered_set<std::uint32_t> ids;  // marked-content ids
  bool tables = false;
  bool code = false;
  bool figures = false;
  bool bare_replacement = false;  // drop replacement text that covers no glyph
};

// What one page's run uses beyond the interpreter's own settings.
struct PageRunSettings {
  tovrin::interpret::InterpSettings interp;
  std::shared_ptr<const std::vector<AnnotationVisibility>> annotation_visibility;
  std::shared_ptr<const std::vector<AppearanceOverride>> appearance_overrides;
  bool draw_annotations = true;
  bool widgets_and_links_only = false;
  // Comments set to print and not to be viewed are read (TextExtractor).
  bool printed_comments_shown = false;
  // The system font searches behind the settings' font resolver, shared by
  // every page of a session or pool.
  std::shared_ptr<SystemFontCaches> system_font_caches;
};

// At most this many bytes are decoded for one page's annotation
// appearances, whatever the run's budget gives back between them.
inline constexpr std::uint64_t page_decode_work_limit = 2147483648ULL;

// The room a thread keeps between its pages for the glyphs a page collects:
// without it every page grew its list again from nothing, copying it each
// time it doubled, and the memory went back to the system between pages
// only to be faulted in again for the next one.
struct GlyphScratch {
  GlyphScratch();
  ~GlyphScratch();
  GlyphScratch(GlyphScratch&&) noexcept;
  GlyphScratch& operator=(GlyphScratch&&) noexcept;
  std::vector<ExtractedGlyph> glyphs;
  std::unique_ptr<LayoutRoom> layout;
  // What the codes of the fonts of the thread's caches give the text, kept
  // from page to page while the pages run with the same caches.
  std::unique_ptr<CodeTexts> codes;
};

// `caches` are the interpreter's caches of the document (fonts, objects),
// kept by the thread's session across its pages; none makes fresh ones.
// `scratch`, when given, belongs to the calling thread.
std::expected<ExtractedPageText, std::string> text_device(
    const tovrin::syntax::SyntaxDocument& document, std::size_t page_index, const PageRunSettings& settings,
    const TextExclusions& exclusions, std::shared_ptr<tovrin::interpret::InterpSharedCaches> caches = nullptr,
    GlyphScratch* scratch = nullptr);

// The Unicode text of a drawn glyph by its font's rules; none when the font
// gives it none.
std::optional<std::u32string> glyph_unicode(const tovrin::interpret::InterpGlyph& glyph);

// A caught crash's payload as text.
std::string crash_message(const std::exception_ptr& payload);

}  // namespace varnosta::render::text

/*
 * Runs single-page jobs against a parsed PDF and returns either extracted text or a raster of
 * pixels. A session keeps the source bytes, the parsed document, the interpreter settings, the
 * shared caches and a scratch area, and extract_page_text_on hands them to
 * detail::extract_page_text, which picks the text or the raster path. Failures of a page travel as
 * strings in PageOutcome, and finish_page_text turns that outcome into the timed result. An
 * outcome marked crashed makes the session parse its source again and start new caches before the
 * next job. Memory running out inside a job aborts the process, except when the pixel buffer
 * itself cannot be allocated.
 */
#include "render/extraction_session.hpp"
#include "render/page_raster_size.hpp"

#include "text/session.hpp"
#include "text/system_fonts.hpp"

#include "tovrin/render.hpp"
#include "tovrin-interpret/context.hpp"
#include "tovrin-interpret/interpret.hpp"
#include "tovrin-syntax/document.hpp"
#include "tovrin-syntax/page.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <span>
#include <utility>

namespace varnosta::render {

namespace ti = tovrin::interpret;
namespace ts = tovrin::syntax;

// An FNV-1a style hash taken over whole 64-bit fields instead of bytes. Multiplying only carries a
// change towards the high bits, so the extra shift folds them back into the low ones.
std::size_t PageJobHash::operator()(const PageJob& j) const {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  const auto mix = [&h](std::uint64_t v) {
    h ^= v;
    h *= 0x100000001b3ULL;
    h ^= h >> 29;
  };
  // The scale is hashed by its bit pattern, because converting it to an integer would make 1.25
  // and 1.5 look the same. The copy through memcpy reads the bits without breaking the aliasing
  // rules.
  std::uint32_t scale_bits = 0;
  static_assert(sizeof scale_bits == sizeof j.scale);
  std::memcpy(&scale_bits, &j.scale, sizeof scale_bits);
  for (std::uint64_t v : {j.page_index, j.options, std::uint64_t{j.size_mode}, std::uint64_t{j.tile_x},
                          std::uint64_t{j.tile_y}, std::uint64_t{j.tile_width}, std::uint64_t{j.tile_height},
                          std::uint64_t{scale_bits}, std::uint64_t{j.text}, std::uint64_t{j.skip_tiny_images}}) {
    mix(v);
  }
  return static_cast<std::size_t>(h);
}

namespace detail {

// Gives null both for absent bytes and for a document that does not open, so callers need one test
// only. The view in pw points into the password's own vector, which the caller's pointer keeps
// alive during the call.
Document reopen_extraction_document(const SharedBytes& bytes,
                                    const std::shared_ptr<const std::vector<std::uint8_t>>& password) {
  if (!bytes) return nullptr;
  ts::ByteView pw;
  if (password) pw = ts::ByteView(password->data(), password->size());
  auto doc = ts::syntax_pdf_open(bytes, pw);
  if (!doc) return nullptr;
  return std::make_shared<const ts::SyntaxDocument>(std::move(*doc));
}

text::PageRunSettings build_interpreter_settings(const TextExtractor& extractor,
                                                 std::shared_ptr<text::SystemFontCaches> system_fonts) {
  text::PageRunSettings s;
  s.interp = ti::default_settings();
  // One set of font caches must serve both the resolver and the returned settings, so it is made
  // before either takes it. The resolver gets a copy of the pointer, and the last use below moves
  // it.
  if (!system_fonts) system_fonts = std::make_shared<text::SystemFontCaches>();
  s.interp.face_font_resolver = std::make_shared<const ti::FaceFontResolver>(
      text::system_font_resolver(s.interp.font_resolver, extractor.system_fonts, system_fonts));
  s.system_font_caches = std::move(system_fonts);
  s.interp.image_budget = extractor.decode_limit.value_or(default_decode_limit);
  // An empty list is treated like a null one: the overrides stay as the default settings left
  // them.
  if (extractor.layer_visibility && !extractor.layer_visibility->empty()) {
    auto list = std::make_shared<std::vector<ti::OcgOverride>>();
    for (const LayerPrintState& l : *extractor.layer_visibility) {
      list->push_back(ti::OcgOverride{static_cast<std::int32_t>(l.number), static_cast<std::int32_t>(l.generation),
                                      l.visible != 0});
    }
    s.interp.ocg_overrides = std::move(list);
  }
  s.interp.apply_view_auto_states = !extractor.skip_layer_usage;
  // A starting value that text jobs keep. raster_job sets the flag again on its own copy, from the
  // job's skip_tiny_images.
  s.interp.cache_flag = false;
  s.annotation_visibility = extractor.annotation_visibility;
  s.appearance_overrides = extractor.appearance_overrides;
  s.draw_annotations = true;
  s.widgets_and_links_only = extractor.widgets_and_links_only;
  s.printed_comments_shown = extractor.printed_comments_shown;
  return s;
}

namespace {

// Without one of these settings a job's plain option has no effect: extract_page_text then runs it
// as an ordinary job, which can use the shared caches. Override lists that are present but empty
// count as absent.
bool customised(const TextExtractor& e) {
  return (e.annotation_visibility && !e.annotation_visibility->empty()) ||
         e.printed_comments_shown || (e.appearance_overrides && !e.appearance_overrides->empty()) ||
         e.system_fonts || e.plain_layer_visibility;
}

// The crashed flag decides what happens to the session. False keeps the document and caches in
// use, true makes extract_page_text_on replace them.
PageOutcome failure(std::string message, bool crashed = false) {
  PageOutcome o;
  o.error = std::move(message);
  o.crashed = crashed;
  return o;
}

// Being noreturn, this can end a catch branch that would otherwise have to return an outcome. The
// page is printed counting from 1, as in the error messages.
[[noreturn]] void out_of_memory(std::uint64_t page) {
  std::fprintf(stderr, "out of memory while reading page %llu\n", static_cast<unsigned long long>(page + 1));
  std::abort();
}

// A missing page, an impossible size or a failed pixel allocation is an ordinary failure. An error
// from the renderer itself is reported as a crash, even though it arrives as a returned value and
// not as an exception.
PageOutcome raster_job(const ts::SyntaxDocument& document, const text::PageRunSettings& settings,
                       const TextExtractor& extractor, const PageJob& job, bool plain,
                       const std::shared_ptr<ti::InterpSharedCaches>& caches) {
  const std::uint64_t number = job.page_index + 1;
  if (job.page_index >= document.pages.size()) return failure(fmt::format("page {} does not exist", number));
  const ts::SyntaxPage& page = document.pages[job.page_index];
  const auto [w, h] = ts::page_render_size(page);
  PageRasterRequest request;
  request.scale = job.scale;
  request.strict = extractor.strict_scale;
  // In the other size modes the request carries no tile, so the job's tile fields have no
  // influence.
  if (job.size_mode == page_job_tile) {
    request.tile = RasterTile{job.tile_x, job.tile_y, job.tile_width, job.tile_height};
  }
  auto size = page_raster_size(w, h, number, request);
  if (!size) return failure(std::move(size.error()));
  const auto [width, height, scale, origin_x, origin_y] = *size;
  const std::size_t count = std::size_t{width} * height;
  // The raster is cleared once, here, and the renderer told so.
  PageOutcome out;
  // Caught here so that an oversized page fails alone. Further out, bad_alloc would abort the
  // process, and length_error would count as a crash and cause the document to be parsed again.
  try {
    out.pixels.resize(count);
  } catch (const std::bad_alloc&) {
    return failure(fmt::format("page {} is too large to render", number));
  } catch (const std::length_error&) {
    return failure(fmt::format("page {} is too large to render", number));
  }
  // A copy, because the settings passed in may be the session's own and the next job must find
  // them unchanged.
  ti::InterpSettings interp = settings.interp;
  if (plain) interp.apply_view_auto_states = false;
  interp.cache_flag = job.skip_tiny_images != 0;
  // The background: white, or the recolouring's light colour when it is
  // on; nothing at all for a transparent background.
  tovrin::PageRenderSettings render;
  const RecolourSettings recolour = plain ? RecolourSettings{} : extractor.recolour;
  // Byte 0 is the mode, byte 1 the flags, bytes 2 to 4 the dark colour and bytes 5 to 7 the light
  // one. Plain pages use a default RecolourSettings instead of the extractor's.
  render.recolour.mode = recolour.bytes[0];
  render.recolour.flags = recolour.bytes[1];
  render.recolour.dark = {recolour.bytes[2], recolour.bytes[3], recolour.bytes[4]};
  render.recolour.light = {recolour.bytes[5], recolour.bytes[6], recolour.bytes[7]};
  // The light colour is scaled from bytes to fractions: 255, 128, 0 becomes 1.0, about 0.502, 0.
  // With recolouring off, the renderer's default background stands.
  if (!recolour.off()) {
    render.background_colour = {recolour.bytes[5] / 255.0F, recolour.bytes[6] / 255.0F, recolour.bytes[7] / 255.0F, 1};
  }
  // Set after the recolouring's background, so transparency wins when both are asked for.
  if (extractor.transparent_background) render.background_colour = {0, 0, 0, 0};
  render.width = static_cast<std::uint16_t>(width);
  render.height = static_cast<std::uint16_t>(height);
  render.scale_x = render.scale_y = scale;
  render.offset_x = origin_x;
  render.offset_y = origin_y;
  render.pixels_cleared = true;
  tovrin::PageDrawOptions options;
  options.draw_annotations = settings.draw_annotations;
  options.widgets_and_links_only = settings.widgets_and_links_only;
  options.annotation_visibility = settings.annotation_visibility;
  options.printed_comments_shown = settings.printed_comments_shown;
  options.appearance_overrides = settings.appearance_overrides;
  options.decode_limit = extractor.decode_limit.value_or(default_decode_limit);
  options.skip_tiny_images = job.skip_tiny_images != 0;
  tovrin::RenderContextParts parts = tovrin::render_context_parts_new();
  // The document's fonts, loaded once for all its pages (and its text);
  // plain pages, run with other settings, load their own.
  if (!plain && caches && caches->fonts) parts.caches->fonts = caches->fonts;
  // A view of the pixel buffer as bytes, four to a pixel. It points into out.pixels, which must
  // not be resized until drawing is over.
  std::span<std::uint8_t> bytes(reinterpret_cast<std::uint8_t*>(out.pixels.data()), out.pixels.size() * 4);
  auto drawn = tovrin::interpret_page_with_annotations(page, parts, interp, options, render, bytes);
  if (!drawn) return failure(fmt::format("renderer crashed on page {}: {}", number, drawn.error().message), true);
  out.width = width;
  out.height = height;
  return out;
}

}  // namespace

// The settings pointer leads either to the session's settings or to a local adjusted copy, so
// ordinary jobs avoid the copy. Exceptions other than bad_alloc end here and become crashed
// outcomes.
PageOutcome extract_page_text(const ts::SyntaxDocument& document, const text::PageRunSettings& given,
                              const TextExtractor& extractor, const PageJob& job,
                              const std::shared_ptr<ti::InterpSharedCaches>& caches, text::GlyphScratch* scratch) {
  const bool plain = (job.options & page_job_plain) != 0 && customised(extractor);
  text::PageRunSettings adjusted;
  const text::PageRunSettings* settings = &given;
  if (plain) {
    adjusted = given;
    if (extractor.plain_layer_visibility) {
      // An extractor holding nothing but the plain layer list goes through the usual conversion,
      // and only the resulting overrides are kept. The other settings built along the way are
      // dropped.
      TextExtractor layers;
      layers.layer_visibility = extractor.plain_layer_visibility;
      adjusted.interp.ocg_overrides = build_interpreter_settings(layers).interp.ocg_overrides;
    }
    adjusted.annotation_visibility = nullptr;
    adjusted.printed_comments_shown = false;
    adjusted.appearance_overrides = nullptr;
    settings = &adjusted;
  }
  const std::uint64_t number = job.page_index + 1;
  if (job.text != 0) {
    try {
      // Indexes count from 0 and messages from 1: index 4 in a document of four pages gives "page
      // 5 does not exist".
      if (job.page_index >= document.pages.size()) return failure(fmt::format("page {} does not exist", number));
      // Plain pages run with other settings: caches of their own.
      auto text = text::text_device(document, job.page_index, *settings, text::TextExclusions{},
                                    plain ? nullptr : caches, scratch);
      if (!text) return failure(std::move(text.error()));
      PageOutcome out;
      out.text = std::make_shared<const ExtractedPageText>(std::move(*text));
      return out;
    } catch (const std::bad_alloc&) {
      // This handler has to stand before the catch-all, which would otherwise report exhausted
      // memory as a crash of the page and let the session go on.
      out_of_memory(job.page_index);
    } catch (...) {
      return failure(fmt::format("text extraction crashed on page {}: {}", number,
                                 text::crash_message(std::current_exception())),
                     true);
    }
  }
  try {
    return raster_job(document, *settings, extractor, job, plain, caches);
  } catch (const std::bad_alloc&) {
    out_of_memory(job.page_index);
  } catch (...) {
    return failure(
        fmt::format("renderer crashed on page {}: {}", number, text::crash_message(std::current_exception())), true);
  }
}

// An error takes precedence over text, and text over pixels, so a result carries just one of them.
// Elapsed time is cut to whole milliseconds: 1.9 ms is stored as 1.
ExtractedPageResult finish_page_text(const PageJob& job, std::chrono::steady_clock::time_point start,
                                     PageOutcome outcome) {
  ExtractedPageResult r;
  r.job = job;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  r.elapsed_ms = static_cast<std::uint32_t>(static_cast<std::uint64_t>(ms.count()));
  if (outcome.error) {
    r.error = std::move(outcome.error);
  } else if (outcome.text) {
    r.text = std::move(outcome.text);
  } else {
    r.pixels = std::move(outcome.pixels);
    r.width = outcome.width;
    r.height = outcome.height;
  }
  return r;
}

}  // namespace detail

ExtractionSession::ExtractionSession(SharedBytes source, TextExtractor extractor,
                                     ParsedDocument parsed)
    : state_(std::make_unique<State>()) {
  // The order matters: reopening reads state_->source, and both the password and the settings are
  // read from the extractor before it is moved away. A source that does not parse still gives a
  // session, with a null document.
  state_->source = std::move(source);
  state_->document = parsed
                         ? std::move(parsed)
                         : detail::reopen_extraction_document(state_->source, extractor.password);
  state_->caches = ti::create_shared_caches();
  state_->settings = detail::build_interpreter_settings(extractor);
  state_->extractor = std::move(extractor);
}

ExtractionSession::~ExtractionSession() = default;
ExtractionSession::ExtractionSession(ExtractionSession&&) noexcept = default;
ExtractionSession& ExtractionSession::operator=(ExtractionSession&&) noexcept = default;

// Can turn false during a session's life: if parsing again after a crash fails, the document
// becomes null and page_count drops to 0.
bool ExtractionSession::parsed() const { return state_->document != nullptr; }
std::uint64_t ExtractionSession::page_count() const {
  return state_->document ? state_->document->pages.size() : 0;
}
std::uint64_t ExtractionSession::parse_count() const { return state_->parse_count; }
// Counts jobs started on a parsed document, raster jobs and failed pages included, since the
// counter rises before the job runs.
std::uint64_t ExtractionSession::pages_extracted() const { return state_->page_counters[0]; }
const TextExtractor& ExtractionSession::extractor() const { return state_->extractor; }
const SharedBytes& ExtractionSession::source() const { return state_->source; }

std::expected<std::shared_ptr<const ExtractedPageText>, std::string> ExtractionSession::extract_page_text(
    std::uint64_t page_index) {
  ExtractedPageResult r = extract_page_text_on(*this, text_job(page_index));
  if (r.error) return std::unexpected(std::move(*r.error));
  return std::move(r.text);
}

ExtractionSession new_extraction_session(SharedBytes source, TextExtractor extractor) {
  return ExtractionSession(std::move(source), std::move(extractor));
}

ExtractedPageResult extract_page_text_on(ExtractionSession& session, const PageJob& job) {
  const auto start = std::chrono::steady_clock::now();
  ExtractionSession::State& s = session.state();
  if (!s.document) {
    detail::PageOutcome o;
    o.error = "the document could not be parsed";
    return detail::finish_page_text(job, start, std::move(o));
  }
  // Slot 0 counts every job that reaches this point, slot 1 those with options set, slot 2 text
  // jobs and slot 3 raster jobs. Jobs refused for want of a document are not counted.
  ++s.page_counters[0];
  if (job.options != 0) ++s.page_counters[1];
  ++s.page_counters[job.text != 0 ? 2 : 3];
  // A reference of its own keeps the document alive until the function returns, even when the
  // crash branch below replaces the session's pointer.
  const detail::Document document = s.document;
  detail::PageOutcome outcome = detail::extract_page_text(*document, s.settings, s.extractor, job, s.caches, &s.scratch);
  // The document and shared caches used by a crashed run are not used again. If the reopening
  // fails, later jobs get the "could not be parsed" error.
  if (outcome.crashed) {
    s.document = detail::reopen_extraction_document(s.source, s.extractor.password);
    s.caches = ti::create_shared_caches();
    ++s.parse_count;
  }
  // Called last, so the elapsed time of a crashed page includes the time spent parsing the
  // document again.
  return detail::finish_page_text(job, start, std::move(outcome));
}

}  // namespace varnosta::render

/*
 * Builds the report on a PDF: page boxes and sizes, version, file size, notices and what
 * inspect_resources finds. open_phase parses the file into a first report, whose page list the
 * later readings start from. For the structure, inspect_document tries the object layer if asked
 * to, then the structure model, and if neither gives a report it returns the first one with a
 * notice. The object layer may run on a second thread during open_phase; both read the same const
 * bytes. The phases run under guarded, so a crash in one reader still leaves the next its turn.
 */
#include "render/inspect/inspect_document.hpp"

#include "base/thread_pool.hpp"
#include "brenvik/load_document.hpp"
#include "pdf/document.hpp"
#include "pdf/open_document.hpp"
#include "render/inspect/document_view.hpp"
#include "render/inspect/inspection_context.hpp"
#include "tovrin-syntax/document.hpp"

#include <fmt/format.h>

#include <cmath>
#include <exception>
#include <future>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <system_error>

namespace varnosta::render {
namespace {

namespace syntax = tovrin::syntax;

// Runs one phase with its exceptions caught; running out of memory is not
// a fault of the file and passes on.
template <class F>
auto guarded(F&& phase) -> std::expected<decltype(phase()), std::string> {
  // A phase that itself returns an expected comes back nested: the outer error means a crash, the
  // inner one the phase's own failure, and callers have to tell the two apart.
  try {
    return phase();
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    return std::unexpected(crash_text(std::current_exception()));
  }
}

std::string version_text(syntax::SyntaxPdfVersion version) {
  switch (version) {
    case syntax::SyntaxPdfVersion::Pdf10: return "1.0";
    case syntax::SyntaxPdfVersion::Pdf11: return "1.1";
    case syntax::SyntaxPdfVersion::Pdf12: return "1.2";
    case syntax::SyntaxPdfVersion::Pdf13: return "1.3";
    case syntax::SyntaxPdfVersion::Pdf14: return "1.4";
    case syntax::SyntaxPdfVersion::Pdf15: return "1.5";
    case syntax::SyntaxPdfVersion::Pdf16: return "1.6";
    case syntax::SyntaxPdfVersion::Pdf17: return "1.7";
    case syntax::SyntaxPdfVersion::Pdf20: return "2.0";
  }
  // Reached only by a value that is none of the enumerators.
  return "1.0";
}

// The larger (or smaller) of two values, a NaN operand giving way to the
// other one; the first when both are NaN.
double larger(double a, double b) {
  // std::max alone would keep a NaN in first place, since comparing with NaN is false:
  // std::max(NaN, 5) is NaN, while this gives 5.
  if (std::isnan(a)) return std::isnan(b) ? a : b;
  if (std::isnan(b)) return a;
  return std::max(a, b);
}
double smaller(double a, double b) {
  if (std::isnan(a)) return std::isnan(b) ? a : b;
  if (std::isnan(b)) return a;
  return std::min(a, b);
}

// The box is the overlap of crop and media box, worked out in double and narrowed to float at the
// end. The size comes separately from page_render_size, so it need not equal the box's extent.
PageInfo page_info(const syntax::SyntaxPage& page, std::size_t index) {
  PageInfo info;
  info.label = std::to_string(index + 1);
  const syntax::SyntaxRect& crop = page.crop_box;
  const syntax::SyntaxRect& media = page.media_box;
  const double x0 = larger(crop.x0, media.x0);
  const double y0 = larger(crop.y0, media.y0);
  double x1 = smaller(crop.x1, media.x1);
  double y1 = smaller(crop.y1, media.y1);
  // Boxes that do not overlap collapse to an empty one instead of an inverted one: crop 700 to 800
  // against media 0 to 612 gives x0 = 700 and x1 = 612, and x1 is then raised to 700.
  if (x1 < x0) x1 = x0;
  if (y1 < y0) y1 = y0;
  info.x0 = static_cast<float>(x0);
  info.y0 = static_cast<float>(y0);
  info.x1 = static_cast<float>(x1);
  info.y1 = static_cast<float>(y1);
  const auto [width, height] = syntax::page_render_size(page);
  // One unusable side replaces both: 0.5 by 800 becomes 612 by 792, not 612 by 800. The finite
  // test also catches an infinite side, which would pass the >= 1 test.
  if (std::isfinite(width) && std::isfinite(height) && width >= 1 && height >= 1) {
    info.width = width;
    info.height = height;
  } else {
    info.width = 612;
    info.height = 792;
  }
  // The parser's rotation counts quarter turns, so 5 is reduced to 1 and reported as 90 degrees.
  info.rotation = static_cast<std::int16_t>((page.rotation % 4) * 90);
  return info;
}

brenvik::OpenError no_pages() { return brenvik::OpenError::not_readable("the document has no pages"); }

struct FirstReport {
  InspectionReport report;
  bool rebuilt_without_prev = false;
};

// `keep`, when given, takes the parse once the pages are listed.
std::expected<FirstReport, brenvik::OpenError> open_phase(
    const std::shared_ptr<const std::vector<std::uint8_t>>& bytes,
    const std::optional<std::string_view>& password, ParsedDocument* keep = nullptr) {
  // An absent password goes to the parser as an empty view, so the choice between a wrong and a
  // required password further down has to ask `password`, not `given`.
  const std::string_view given = password.value_or(std::string_view());
  auto opened = guarded([&] { return syntax::syntax_pdf_open(bytes, syntax::as_bytes(given)); });
  if (!opened) return std::unexpected(brenvik::OpenError::not_readable("the parser crashed: " + opened.error()));
  if (!*opened) {
    const syntax::SyntaxLoadError error = opened->error();
    switch (error) {
      case syntax::SyntaxLoadError::PasswordProtected:
        return std::unexpected(password ? brenvik::OpenError::wrong_password()
                                        : brenvik::OpenError::password_required());
      case syntax::SyntaxLoadError::Invalid:
        return std::unexpected(
            brenvik::OpenError::not_readable("no readable page tree or cross-reference data was found"));
      case syntax::SyntaxLoadError::MissingIDEntry:
      case syntax::SyntaxLoadError::InvalidEncryption:
      case syntax::SyntaxLoadError::UnsupportedAlgorithm:
        // These three leave the switch for the shared error below, which names the encryption
        // fault.
        break;
    }
    return std::unexpected(brenvik::OpenError::unsupported(
        fmt::format("encryption not supported: {}", syntax::syntax_load_error_name(error))));
  }
  const syntax::SyntaxDocument& document = **opened;
  FirstReport first;
  first.rebuilt_without_prev = document.rebuilt_without_prev;
  first.report.file_size = bytes ? bytes->size() : 0;
  // The catalog's version wins over the header's: a header of 1.4 with a catalog version of 1.7 is
  // reported as 1.7. Without cross-reference data the header decides.
  const std::optional<syntax::SyntaxPdfVersion> catalog_version =
      document.xref ? document.xref->catalog_version : std::nullopt;
  first.report.version = version_text(catalog_version.value_or(document.header_version));
  // Guarded separately from the parse, so that a crash over one page is reported as a page tree
  // fault.
  auto pages = guarded([&] {
    std::vector<PageInfo> out;
    out.reserve(document.pages.size());
    for (std::size_t i = 0; i < document.pages.size(); ++i) out.push_back(page_info(document.pages[i], i));
    return out;
  });
  if (!pages) return std::unexpected(brenvik::OpenError::not_readable("the page tree could not be read: " + pages.error()));
  first.report.pages = std::move(*pages);
  // Must stay the last use of the parse: `document` refers to the object that is moved from here.
  // On an error return `keep` is left untouched.
  if (keep != nullptr) *keep = std::make_shared<const syntax::SyntaxDocument>(std::move(**opened));
  return first;
}

// Carries over the pages only. Version and file size are put in by inspect_document once a
// structure report is accepted.
InspectionReport fresh_report(const InspectionReport& first) {
  InspectionReport report;
  report.pages = clone_page_infos(first.pages);
  return report;
}

// The object layer's reading of the file up to its page list: the file
// opened, and the context over it, with the view it reads through.
struct ObjectLayerReading {
  // The order of the members matters. The view refers to the document and the context reads
  // through the view, so they are built in this order and destroyed in reverse. The struct must
  // not be moved once the view exists, which is why it is passed around by unique_ptr.
  pdf::CosDocument document;
  std::optional<LazyObjectView> view;
  std::optional<InspectionContext> context;
};

// Null stands for each way this can fail, a crash included; the caller then turns to the structure
// model, so no reason is kept. Running out of memory still throws.
std::unique_ptr<ObjectLayerReading> object_layer_reading(const std::shared_ptr<const std::vector<std::uint8_t>>& bytes,
                                                         const std::optional<std::string>& password) {
  auto attempt = guarded([&]() -> std::unique_ptr<ObjectLayerReading> {
    const pdf::SecurityCredentials credentials =
        password ? pdf::SecurityCredentials::with_password(*password) : pdf::SecurityCredentials::none();
    auto document = pdf::open_document(bytes, credentials, inspection_decode_limit);
    if (!document) return nullptr;
    // A file the object layer had to repair is read by the structure model,
    // unless the repair was the rebuild for a missing /Prev link.
    if (!document->notices().empty() && !document->rebuilt_for_missing_prev()) return nullptr;
    auto reading = std::make_unique<ObjectLayerReading>();
    // The document is moved to its final place before the view is made, because the view keeps a
    // reference to it.
    reading->document = std::move(*document);
    auto trailer = model_dictionary_from_cos(reading->document);
    if (!trailer) return nullptr;
    reading->view.emplace(reading->document, std::move(*trailer));
    reading->context.emplace(new_inspection_context(*reading->view));
    return reading;
  });
  if (!attempt) return nullptr;
  return std::move(*attempt);
}

// The object layer's report, from its reading and the first report.
std::optional<InspectionReport> object_layer_attempt(std::unique_ptr<ObjectLayerReading> reading,
                                                     const InspectionReport& first) {
  if (reading == nullptr) return std::nullopt;
  auto attempt = guarded([&]() -> std::optional<InspectionReport> {
    InspectionContext& context = *reading->context;
    // The two parsers have to agree on the number of pages. If the first report lists 10 and this
    // reading found 9, findings could land on the wrong page, so the reading is given up.
    if (context.page_numbers.size() != first.pages.size()) return std::nullopt;
    InspectionReport report = fresh_report(first);
    inspect_resources(context, report);
    // Asked only after the inspection, because objects are loaded while it runs. One listed object
    // that failed discards the whole report, even if the rest was read.
    if (reading->view->failed()) return std::nullopt;
    return report;
  });
  if (!attempt) return std::nullopt;
  return std::move(*attempt);
}

// The object layer's reading runs on a thread of its own while the first
// report is made, where another processor can take it; otherwise when it
// is wanted.
class ObjectLayerStart {
 public:
  ObjectLayerStart(const std::shared_ptr<const std::vector<std::uint8_t>>& bytes,
                   const std::optional<std::string_view>& password)
      : bytes_(bytes), password_(password ? std::optional<std::string>(*password) : std::nullopt) {
    // On one processor a second thread only takes turns with the first.
    if (base::usable_processors() < 2) return;
    // If no thread can be started, std::async throws system_error; reading_ then stays without a
    // state and take() does the work on the calling thread.
    try {
      // The task reads members through `this`, so the object must keep its address while it runs.
      // Copying is deleted, and inspect_document builds it in place with emplace.
      reading_ = std::async(std::launch::async, [this] { return object_layer_reading(bytes_, password_); });
    } catch (const std::system_error&) {
    }
  }
  ObjectLayerStart(const ObjectLayerStart&) = delete;
  ObjectLayerStart& operator=(const ObjectLayerStart&) = delete;

  // get() waits for the thread, passes on an exception such as bad_alloc, and empties the future.
  // A second call would therefore read the file again on the calling thread.
  std::unique_ptr<ObjectLayerReading> take() {
    if (reading_.valid()) return reading_.get();
    return object_layer_reading(bytes_, password_);
  }

 private:
  // Bytes and password come before the future on purpose: members are destroyed in reverse, and
  // the destructor of a future from std::async waits for its task, so the data the task reads
  // outlives it. The password is a copy, not the caller's view.
  std::shared_ptr<const std::vector<std::uint8_t>> bytes_;
  std::optional<std::string> password_;
  std::future<std::unique_ptr<ObjectLayerReading>> reading_;
};

// The structure model's attempt: a report, or the notice that takes its
// place in the first report.
std::expected<InspectionReport, std::string> model_attempt(const std::shared_ptr<const std::vector<std::uint8_t>>& bytes,
                                                           const std::optional<std::string_view>& password,
                                                           const InspectionReport& first) {
  auto attempt = guarded([&]() -> std::expected<InspectionReport, std::string> {
    std::optional<base::SecureBytes> secret;
    if (password) secret = base::SecureBytes(syntax::as_bytes(*password));
    // The options only view the file's bytes, so `bytes` has to stay alive through the load; null
    // bytes become an empty span.
    brenvik::ModelLoadOptions options{brenvik::model_inspection_decode_limit, {}, std::move(secret),
                                      bytes ? std::span<const std::uint8_t>(*bytes) : std::span<const std::uint8_t>(),
                                      false, nullptr};
    auto loaded = brenvik::load_document(std::move(options));
    if (!loaded) {
      return std::unexpected("Some document structure (bookmarks, comments, fields) could not be read: " +
                             loaded.error().message());
    }
    InspectionContext context = new_inspection_context(make_model_document_view(std::move(*loaded)));
    InspectionReport report = fresh_report(first);
    inspect_resources(context, report);
    return report;
  });
  // Both kinds of failure end as notice text: a crash is worded here, a load error above, where
  // the loader gives its own message.
  if (!attempt) return std::unexpected("Document structure inspection crashed and was skipped: " + attempt.error());
  return std::move(*attempt);
}

}  // namespace

// A null pointer and an exception not derived from std::exception both end in the fixed text.
std::string crash_text(const std::exception_ptr& crash) {
  try {
    if (crash) std::rethrow_exception(crash);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
  }
  return "unknown panic";
}

// Stops after the first phase: neither structure reader runs, so notices about the structure
// cannot arise here.
std::expected<std::vector<PageInfo>, brenvik::OpenError> inspect_pages(
    const std::shared_ptr<const std::vector<std::uint8_t>>& bytes, const std::optional<std::string_view>& password) {
  auto opened = open_phase(bytes, password);
  if (!opened) return std::unexpected(std::move(opened.error()));
  if (opened->report.pages.empty()) return std::unexpected(no_pages());
  return std::move(opened->report.pages);
}

// Also hands over the parse, so the caller need not parse the bytes again. If the page list is
// empty, the parse is dropped along with `out`.
std::expected<InspectedPages, brenvik::OpenError> inspect_pages_for_reading(
    const std::shared_ptr<const std::vector<std::uint8_t>>& bytes,
    const std::optional<std::string_view>& password) {
  InspectedPages out;
  auto opened = open_phase(bytes, password, &out.parse);
  if (!opened) return std::unexpected(std::move(opened.error()));
  if (opened->report.pages.empty()) return std::unexpected(no_pages());
  out.pages = std::move(opened->report.pages);
  return out;
}

std::expected<InspectionReport, brenvik::OpenError> inspect_document(
    const std::shared_ptr<const std::vector<std::uint8_t>>& bytes, const std::optional<std::string_view>& password,
    StructureReaders readers) {
  std::optional<ObjectLayerStart> object_layer;
  // Started before open_phase so that the two can overlap. If open_phase fails, the early return
  // still waits for a running thread, in the destructor of its future.
  if (readers == StructureReaders::ObjectLayerFirst) object_layer.emplace(bytes, password);
  auto opened = open_phase(bytes, password);
  if (!opened) return std::unexpected(std::move(opened.error()));
  InspectionReport& first = opened->report;

  std::optional<InspectionReport> structure;
  if (object_layer) structure = object_layer_attempt(object_layer->take(), first);
  if (!structure) {
    auto model = model_attempt(bytes, password, first);
    if (model) {
      structure = std::move(*model);
    } else {
      first.notices.push_back(std::move(model.error()));
    }
  }
  InspectionReport report;
  // The structure report already has the first report's pages through fresh_report, so only
  // version and file size are missing.
  if (structure) {
    report = std::move(*structure);
    report.version = std::move(first.version);
    report.file_size = first.file_size;
  } else {
    report = std::move(first);
  }
  if (report.pages.empty()) return std::unexpected(no_pages());
  // The flag lies beside the report in FirstReport, so it is still good after the report was moved
  // out. The notice is added whichever report was chosen.
  if (opened->rebuilt_without_prev) {
    report.notices.push_back(
        "This file's last update has no link (/Prev) to its earlier revisions; its pages were found by "
        "rebuilding the cross-reference data.");
  }
  return report;
}

}  // namespace varnosta::render

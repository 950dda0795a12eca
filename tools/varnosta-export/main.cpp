// varnosta-export: a developer tool over the engine's office and web
// exports. Writes one of the six outputs of a PDF, or prints the rebuilt
// reading order that the writers work on.
#include "base/command_line.hpp"
#include "brenvik/open_error.hpp"
#include "engine/engine_session.hpp"
#include "engine/export_document.hpp"
#include "engine/open_for_editing.hpp"
#include "engine/session_document.hpp"
#include "export/docx.hpp"
#include "export/layout.hpp"
#include "export/writers.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <tool_args.hpp>

#include <array>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace {

namespace engine = varnosta::engine;
namespace exports = varnosta::exports;

// The one exit code for failure, returned by fail and also directly where the message has already
// been printed.
constexpr int exit_error = 2;

const char* usage_text =
    "usage: varnosta-export FILE FORMAT OUT [--title T] [--lang TAG]\n"
    "       varnosta-export layout FILE\n"
    "  FORMAT is docx, pptx, html, html-plain (without its style sheet), rtf or md.\n"
    "  --title T   the title instead of the document's Info Title or file name\n"
    "  --lang TAG  the language the Word and HTML outputs mark their text with,\n"
    "              instead of the document's own\n"
    "  layout      one JSON line per item of the reading order: page breaks, blocks\n"
    "              with their heading level and text, tables with their column edges,\n"
    "              borders, cell texts and spans, and image boxes\n";

int fail(const std::string& text) {
  fmt::print(stderr, "{}\n", text);
  return exit_error;
}

struct Format {
  std::string_view name;
  engine::ExportFormat kind;
};

// The numbers are more than labels: export_file compares the kind with 0, 2 and 3 and subtracts 2
// from it, so renumbering an entry means changing that code as well.
constexpr std::array<Format, 6> formats{{
    {"docx", 0}, {"pptx", 1}, {"html", 2}, {"html-plain", 3}, {"rtf", 4}, {"md", 5}}};

std::optional<engine::ExportFormat> format_kind(std::string_view name) {
  for (const Format& f : formats) {
    // The match is exact, so "DOCX" is not found and ends in the unknown format message.
    if (f.name == name) return f.kind;
  }
  return std::nullopt;
}

bool write_bytes(const std::string& out, std::span<const std::uint8_t> bytes) {
  std::FILE* file = std::fopen(out.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // The file is closed whether or not the write was complete, and a failure of either removes it,
  // so a partial export is not mistaken for a finished one.
  if (std::fclose(file) != 0 || !written) {
    std::remove(out.c_str());
    return false;
  }
  return true;
}

// An editing session holding the one document, opened as the shell opens
// it, without a password.
struct Opened {
  engine::EngineSession session = engine::session_new();
  // Points at the document found through the session beside it, so it must not be used after this
  // struct is gone. It stays null until open has found the document.
  engine::SessionDocument* document = nullptr;
};

// Returns nothing on success and a message on refusal. An empty message means the reason has been
// printed already, so callers must test the optional first and then the text, and print only a
// text that is not empty.
std::optional<std::string> open(Opened& opened, const std::string& path) {
  auto bytes = tool_args::read_input_file(path);
  if (!bytes) return std::string();  // already said
  engine::set_scripts_off(opened.session, true);
  auto id = engine::open_for_editing(opened.session, path, bytes);
  if (!id) return fmt::format("{}: {}", path, brenvik::open_error_text(id.error()));
  auto found = engine::find_document(opened.session, *id);
  if (!found) return found.error().text();
  opened.document = *found;
  // The worker refuses the same: the exports copy the text and images out.
  if (!engine::document_allows_copying(*opened.document)) {
    return fmt::format("{}: the document does not allow copying its text and images", path);
  }
  return std::nullopt;
}

void warn_flagged(std::span<const std::uint32_t> pages) {
  for (const std::uint32_t page : pages) {
    // Page numbers are held from 0 and shown from 1, so 0 is reported as page 1. The warnings go
    // to stderr, which keeps the JSON lines of layout on stdout free of them.
    fmt::print(stderr, "warning: page {}: not all of its objects could be read\n", page + 1);
  }
}

// Expects three positional arguments, which main has counted. The format and the language are
// checked before the file is opened, and the output is written only after the export has
// succeeded.
int export_file(std::span<const std::string> positional, const std::optional<std::string>& title,
                const std::optional<std::string>& language) {
  const auto kind = format_kind(positional[1]);
  if (!kind) return fail(fmt::format("unknown format {}\n{}", positional[1], usage_text));
  std::optional<std::string> tag;
  if (language) {
    tag = exports::valid_language_tag(*language);
    if (!tag) return fail(fmt::format("--lang: {} is not a language tag", *language));
    // Only docx, html and html-plain take a language; with pptx, rtf or md the option is refused
    // and not dropped silently.
    if (*kind != 0 && *kind != 2 && *kind != 3) {
      return fail(fmt::format("--lang: the {} output carries no language", positional[1]));
    }
  }
  Opened opened;
  if (auto refused = open(opened, positional[0])) return refused->empty() ? exit_error : fail(*refused);
  // Stored in the open document before the branches below, since neither is handed the option
  // itself; both work from the document.
  if (title) opened.document->report.title = *title;

  std::vector<std::uint8_t> bytes;
  if (tag) {
    // The writers themselves, with the language asked for in place of the
    // catalog's.
    const engine::CollectedObjects objects = engine::collect_document_objects(*opened.document, true, 536870912);
    const std::string used_title = engine::export_title(*opened.document);
    // Only kinds 0, 2 and 3 get this far. Subtracting 2 turns html into 0 and html-plain into 1
    // for the HTML writer; kind 0 has gone to the Word writer, so the result can't be negative.
    exports::ExportBytes written = *kind == 0 ? exports::write_docx(objects.pages, used_title, *tag)
                                              : exports::write_html(objects.pages, used_title,
                                                                    static_cast<std::uint8_t>(*kind - 2), *tag);
    if (!written) return fail(written.error().message);
    warn_flagged(objects.flagged_pages);
    bytes = std::move(*written);
  } else {
    auto exported = engine::export_document(*opened.document, *kind);
    if (!exported) return fail(exported.error().message);
    warn_flagged(exported->flagged_pages);
    bytes = std::move(exported->bytes);
  }
  if (!write_bytes(positional[2], bytes)) return fail(fmt::format("{}: can't write the file", positional[2]));
  return 0;
}

nlohmann::json box_of(double x0, double y0, double x1, double y1) { return nlohmann::json::array({x0, y0, x1, y1}); }

nlohmann::json item_json(const exports::ExportItem& item, std::span<const exports::ExportPageObject> pages) {
  // A braced list of pairs that each begin with a string becomes a JSON object in nlohmann::json.
  // box_of asks for an array by name, as its four numbers are meant to stay a plain list.
  if (std::holds_alternative<exports::PageBreak>(item)) return {{"item", "page-break"}};
  if (const auto* block = std::get_if<exports::ExportBlock>(&item)) {
    std::string text;
    // The spans are joined with nothing between them, so "Hel" and "lo" print as "Hello".
    for (const exports::ExportSpan& span : block->spans) text += span.text;
    return {{"item", "block"}, {"heading", block->heading_level}, {"text", text}};
  }
  if (const auto* table = std::get_if<exports::ExportTable>(&item)) {
    nlohmann::json rows = nlohmann::json::array();
    for (const auto& row : table->rows) {
      nlohmann::json cells = nlohmann::json::array();
      for (const exports::ExportCell& cell : row) cells.push_back({{"text", cell.text}, {"span", cell.column_span}});
      rows.push_back(std::move(cells));
    }
    const exports::TableBorders& b = table->borders;
    return {{"item", "table"},
            {"box", box_of(table->x0, table->y0, table->x1, table->y1)},
            {"column_edges", table->column_edges},
            {"ruled", b != exports::unruled_table},
            {"borders", {{"top", b.top}, {"left", b.left}, {"bottom", b.bottom}, {"right", b.right}}},
            {"rows", std::move(rows)}};
  }
  // The other three kinds have returned by now. std::get throws on a different one, so a kind
  // added to ExportItem needs its own branch above.
  const auto& ref = std::get<exports::ImageRef>(item);
  nlohmann::json out = {{"item", "image"}, {"page", ref.page + 1}};
  // The reference holds a page and an image index, both checked before use. If either is out of
  // range, the line still prints, with the page but without box and format.
  if (ref.page < pages.size() && ref.image < pages[ref.page].images.size()) {
    const exports::ExportImage& image = pages[ref.page].images[ref.image];
    out["box"] = box_of(image.x0, image.y0, image.x1, image.y1);
    out["format"] = image.format;
  }
  return out;
}

int layout(const std::string& path) {
  Opened opened;
  if (auto refused = open(opened, path)) return refused->empty() ? exit_error : fail(*refused);
  const engine::CollectedObjects objects = engine::collect_document_objects(*opened.document, true, 536870912);
  warn_flagged(objects.flagged_pages);
  for (const exports::ExportItem& item : exports::reconstruct_layout(objects.pages)) {
    // Run texts are the document's: a byte that is not UTF-8 is replaced,
    // never a reason to stop.
    fmt::print("{}\n", item_json(item, objects.pages).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The options with their value counts are listed here and again in the loop below; a new option
  // has to be added in both places.
  if (auto answer = base::answer_usage(argc, argv, usage_text, {{"--title", 1}, {"--lang", 1}})) return *answer;
  std::vector<std::string> positional;
  std::optional<std::string> title;
  std::optional<std::string> language;
  for (tool_args::Arguments a(argc, argv, 1); !a.done(); a.next()) {
    if (a.option("--title", 1)) {
      title = std::string(*a.take());
    } else if (a.option("--lang", 1)) {
      language = std::string(*a.take());
    } else {
      positional.emplace_back(a.current());
    }
  }
  // Tested together with the count, so a file named layout can still be exported: "layout docx
  // out" has three arguments and falls through to export_file.
  if (positional.size() == 2 && positional[0] == "layout") {
    if (title || language) return fail(usage_text);
    return layout(positional[1]);
  }
  if (positional.size() != 3) return fail(usage_text);
  return export_file(positional, title, language);
}

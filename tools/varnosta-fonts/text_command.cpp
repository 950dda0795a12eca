/*
 * Collects the strings that pages show, each with its font, raw bytes and decoded text. For each
 * page, page_strings joins the decoded content parts and lets a TextWalk run through the
 * operators, then a second walk adds the annotation appearances to the same list. A form is
 * entered by recursion, from content through form and form_object back to content, so its strings
 * land at the point where it is painted. The set of forms being entered and a depth limit keep
 * that recursion finite. page_texts only strings the collected texts together.
 */
#include "fonts_commands.hpp"

#include "fonts/font_reader.hpp"
#include "organize/page_tree.hpp"
#include "pdf/stream_decode.hpp"
#include "tovrin-syntax/content_parser.hpp"
#include "tovrin-syntax/typed_access.hpp"

#include <map>
#include <memory>
#include <set>

namespace varnosta::fonts_tool {
namespace {

namespace syntax = tovrin::syntax;

// Form XObjects nested deeper than this are not entered.
constexpr int max_form_depth = 12;
// Saved states beyond this many are not kept (their Q restores the deepest
// one kept).
constexpr std::size_t max_saved_states = 4096;

// Holds references to the document and the output list, so both must outlive it. Strings are only
// ever appended, which lets several walks fill one list in turn.
class TextWalk {
 public:
  TextWalk(const pdf::CosDocument& document, std::vector<ShownString>& out)
      : document_(document), out_(out) {}

  // A content stream shown with `font` current (a form starts with the font
  // of the content that paints it); q and Q save and restore it.
  void content(const pdf::CosDictionary& resources, std::span<const std::uint8_t> bytes, int depth,
               std::shared_ptr<const fonts::PdfFont> font) {
    // Local to one content stream because font names belong to its resources: F1 in a form may be
    // another font than F1 on the page.
    std::map<std::string, std::shared_ptr<const fonts::PdfFont>> fonts;
    std::vector<std::shared_ptr<const fonts::PdfFont>> saved;
    syntax::SyntaxContentParser parser(bytes);
    while (true) {
      const syntax::SyntaxOperation op = parser.parse_content_ops();
      if (op.kind == syntax::SyntaxOpKind::End) break;
      switch (op.kind) {
        case syntax::SyntaxOpKind::q:
          if (saved.size() < max_saved_states) saved.push_back(font);
          break;
        case syntax::SyntaxOpKind::Q:
          // A Q without a matching q is ignored and the font stays as it is.
          if (!saved.empty()) {
            font = std::move(saved.back());
            saved.pop_back();
          }
          break;
        case syntax::SyntaxOpKind::Tf:
          // Without a name as first operand the current font stays. The size is not looked at,
          // since only the text is wanted.
          if (!op.operands.empty() && op.operands[0].as_name() != nullptr) {
            font = font_of(resources, std::string(op.name(0).text()), fonts);
          }
          break;
        case syntax::SyntaxOpKind::Tj:
        case syntax::SyntaxOpKind::quote:
        case syntax::SyntaxOpKind::double_quote:
          // The string is taken from the end because the double quote operator puts two spacing
          // numbers before it, while Tj and the single quote have the string alone.
          if (!op.operands.empty() && op.operands.back().as_string() != nullptr) {
            show(font, op.operands.back().as_string()->text());
          }
          break;
        case syntax::SyntaxOpKind::TJ:
          if (!op.operands.empty() && op.operands.back().as_array() != nullptr) {
            syntax::SyntaxArrayIter items(*op.operands.back().as_array());
            while (auto item = syntax::syntax_array_next_typed<syntax::SyntaxObject>(items)) {
              // Numbers between the strings only move the position and are skipped, so [(Hel) -20
              // (lo)] adds two entries, "Hel" and "lo". No space is made up for a wide gap.
              if (const auto* s = item->as_string()) show(font, s->text());
            }
          }
          break;
        case syntax::SyntaxOpKind::Do:
          if (!op.operands.empty() && op.operands[0].as_name() != nullptr) {
            // The form gets the current font, but content takes it by value, so a Tf inside the
            // form does not change the font after it.
            form(resources, std::string(op.name(0).text()), depth, font);
          }
          break;
        default:
          break;
      }
    }
  }

  // Built on first use and shared by all walks. It stands in wherever no font has been chosen or
  // found, so the current font is never null and show can dereference it.
  std::shared_ptr<const fonts::PdfFont> helvetica() {
    static const auto font = std::make_shared<const fonts::PdfFont>(fonts::default_helvetica_font());
    return font;
  }

  std::shared_ptr<const fonts::PdfFont> font_of(
      const pdf::CosDictionary& resources, const std::string& name,
      std::map<std::string, std::shared_ptr<const fonts::PdfFont>>& cache) {
    // The fallback is cached too, so a name missing from the resources is searched for once per
    // content stream.
    if (auto it = cache.find(name); it != cache.end()) return it->second;
    std::shared_ptr<const fonts::PdfFont> font = helvetica();
    for (PageFont& f : resource_fonts(document_, resources)) {
      if (f.resource == name) {
        font = std::make_shared<const fonts::PdfFont>(fonts::load_pdf_font(document_, f.dictionary));
        break;
      }
    }
    cache.emplace(name, font);
    return font;
  }

  void show(const std::shared_ptr<const fonts::PdfFont>& font, std::string_view bytes) {
    out_.push_back({font, std::string(bytes), fonts::decode_font_text(*font, bytes)});
  }

  // The normal appearances of the page's annotations that are not hidden,
  // as viewers draw them over the page.
  void annotations(const pdf::CosDictionary& page, const pdf::CosDictionary& resources) {
    const pdf::CosObject* annots = page.get("Annots");
    if (annots == nullptr) return;
    const pdf::SharedObject list = pdf::resolve_object(document_, *annots);
    const pdf::CosArray* items = list->as_array();
    if (items == nullptr) return;
    for (const pdf::CosObject& item : *items) {
      const auto annot = fonts::resolve_optional_dictionary(document_, &item);
      if (!annot) continue;
      std::int64_t flags = 0;
      if (const pdf::CosObject* f = annot->get("F")) {
        // The flags may be an indirect object; a value that is no integer counts as 0, which
        // leaves the annotation visible.
        flags = pdf::object_as_integer(*pdf::resolve_object(document_, *f)).value_or(0);
      }
      // Tests a single bit: flags of 4 pass, flags of 6 are skipped.
      if ((flags & 2) != 0) continue;  // Hidden
      const auto appearances = fonts::resolve_optional_dictionary(document_, annot->get("AP"));
      if (!appearances || appearances->get("N") == nullptr) continue;
      const pdf::CosObject* normal = appearances->get("N");
      const pdf::SharedObject resolved = pdf::resolve_object(document_, *normal);
      if (resolved->as_stream() == nullptr) {
        // A dictionary of states: the one /AS names.
        const pdf::CosDictionary* states = resolved->as_dictionary();
        const auto state = pdf::dict_get_name(*annot, "AS");
        // An annotation whose AS names a state with no appearance, as an unticked check box may
        // have, shows nothing.
        if (states == nullptr || !state || states->get(*state) == nullptr) continue;
        normal = states->get(*state);
      }
      // Hands over the entry unresolved, because form_object needs its reference to notice loops.
      // The true accepts a stream that does not call itself a Form, and the walk starts at depth 0
      // in Helvetica, not in the font the page ended with.
      form_object(resources, *normal, 0, true, helvetica());
    }
  }

 private:
  void form(const pdf::CosDictionary& resources, const std::string& name, int depth,
            const std::shared_ptr<const fonts::PdfFont>& font) {
    // Page content has depth 0 and a form in it depth 1, so content at depth 12 is still read but
    // opens no further forms.
    if (depth >= max_form_depth) return;
    const auto xobjects = fonts::resolve_optional_dictionary(document_, resources.get("XObject"));
    if (!xobjects) return;
    const pdf::CosObject* value = xobjects->get(name);
    if (value == nullptr) return;
    form_object(resources, *value, depth, false, font);
  }

  void form_object(const pdf::CosDictionary& resources, const pdf::CosObject& value, int depth,
                   bool any_stream, const std::shared_ptr<const fonts::PdfFont>& font) {
    if (const pdf::CosObjectId* id = value.as_reference()) {
      // The id belongs to the outer call that is still running, so this return must leave it in
      // the set.
      if (!active_.insert(*id).second) return;  // a form that shows itself
    }
    const pdf::SharedObject object = pdf::resolve_object(document_, value);
    const pdf::CosStream* stream = object->as_stream();
    // Images are painted by Do as well; the Subtype keeps their data from being parsed as
    // operators.
    if (stream != nullptr && (any_stream || pdf::dict_get_name(stream->dict, "Subtype") == "Form")) {
      // Each form starts with a fresh budget, so a large one does not use up what later ones may
      // decode.
      pdf::DecodeBudget budget = pdf::default_decode_budget();
      if (auto data = pdf::decode_stream_budgeted(budget, document_, *stream)) {
        const auto own = fonts::resolve_optional_dictionary(document_, stream->dict.get("Resources"));
        // A form without Resources of its own looks names up in those of the content that paints
        // it.
        content(own ? *own : resources, *data, depth + 1, font);
      }
    }
    // Has to be reached whenever the insert above succeeded. A return added in between would leave
    // the id behind, and the form would be missing the next time it is painted.
    if (const pdf::CosObjectId* id = value.as_reference()) active_.erase(*id);
  }

  const pdf::CosDocument& document_;
  std::vector<ShownString>& out_;
  // Forms being entered at this moment, not all those seen: the same form painted twice in a row
  // is shown twice.
  std::set<pdf::CosObjectId> active_;
};

}  // namespace

// Each page adds one entry, an empty one if it shows nothing, so an index in the result matches
// the page list.
std::expected<std::vector<std::vector<ShownString>>, std::string> page_strings(
    const pdf::CosDocument& document) {
  const auto pages = organize::list_page_refs(document);
  if (!pages) return std::unexpected(pages.error().text());
  std::vector<std::vector<ShownString>> result;
  for (const organize::PageEntry& entry : *pages) {
    const pdf::CosObjectId& page = entry.id;
    std::vector<ShownString> shown;
    const pdf::SharedObject object = pdf::get_object(document, page.number, page.generation);
    if (const pdf::CosDictionary* dict = object->dictionary_or_stream_dict()) {
      if (const pdf::CosObject* contents = dict->get("Contents")) {
        pdf::ByteBuffer joined;
        pdf::DecodeBudget budget = pdf::default_decode_budget();
        for (auto& part : pdf::decode_contents(budget, document, *contents)) {
          // A part that cannot be decoded is left out and the others are still read.
          if (!part) continue;
          joined.insert(joined.end(), part->data.begin(), part->data.end());
          // Keeps the parts apart: ET at the end of one and BT at the start of the next would
          // otherwise run together as ETBT. They are parsed as one stream, so a font set in one
          // part holds in the next.
          joined.push_back('\n');
        }
        TextWalk walk(document, shown);
        walk.content(page_resources(document, page), joined, 0, walk.helvetica());
      }
      // Stands outside the Contents check, so a page without content still gives its annotations,
      // and comes after it, so they follow the page's own text.
      TextWalk(document, shown).annotations(*dict, page_resources(document, page));
    }
    result.push_back(std::move(shown));
  }
  return result;
}

std::expected<std::vector<std::string>, std::string> page_texts(const pdf::CosDocument& document) {
  auto pages = page_strings(document);
  if (!pages) return std::unexpected(pages.error());
  std::vector<std::string> texts;
  for (const auto& page : *pages) {
    std::string text;
    // Strings are joined with nothing between them, so words come out apart only where the shown
    // text itself has spaces.
    for (const ShownString& s : page) text += s.text;
    texts.push_back(std::move(text));
  }
  return texts;
}

}  // namespace varnosta::fonts_tool

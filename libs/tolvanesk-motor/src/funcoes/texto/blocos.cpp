/*
 * Describes the text blocks of one page as a JSON report, with summaries of the fonts behind them
 * when asked. The input is opened and its page prepared first, and everything else is then read
 * from that same session. The Type 3 test and the font summaries share one walk function over the
 * page's resources and nested forms. Lines, records and font dictionaries are matched by
 * block_font_key, so a name must pass through that function on both sides of a lookup.
 */
#include "funcoes/texto/blocos.hpp"

#include "funcoes/assinatura/resumo.hpp"
#include "funcoes/escaneado/opcoes_escaneado.hpp"
#include "funcoes/operacoes.hpp"

#include "base/utf8.hpp"
#include "content/pages.hpp"
#include "engine/apply_batch.hpp"
#include "engine/export_document.hpp"
#include "engine/page_font_resources.hpp"
#include "engine/page_text_for_editing.hpp"
#include "engine/session_document.hpp"
#include "pdf/object.hpp"

#include <fmt/format.h>

#include <unordered_set>
#include <utility>

namespace tolvanesk::motor {

namespace pdf = varnosta::pdf;
namespace engine = varnosta::engine;

// `var` stays in the enclosing scope as the whole result, so its value is read with `*var`. The
// macro expands to two statements and can't be the body of an `if` without braces.
#define MOTOR_TRY(var, expr) \
  auto var = (expr);         \
  if (!var) return std::unexpected(std::move(var.error()))

MotorResult<GroupedPage> group_page_text_for_blocks(pdf::SharedBuffer pdf_bytes,
                                                    const Json& options) {
  MOTOR_TRY(opened, open_shared_input_document(std::move(pdf_bytes), "documento.pdf"));
  MOTOR_TRY(doc, find_session_document(*opened));
  const std::uint32_t total = document_page_count(**doc);
  const Json* pagina = member(options, "pagina");
  if (pagina == nullptr || !pagina->is_number_unsigned()) {
    return std::unexpected(option_error("pagina: falta o número da página"));
  }
  // Read as 64 bits so that a huge number fails the range test instead of wrapping to a page that
  // exists: 4294967297 would become 1 in 32 bits.
  const std::uint64_t page = pagina->get<std::uint64_t>();
  if (page == 0 || page > total) {
    return std::unexpected(
        option_error_from_string(fmt::format("pagina: a página {} não existe (o documento tem {})", page, total)));
  }
  // Best effort: a page without grouped text to prepare is the usual case,
  // and the batch leaves the document as it was when it refuses.
  (void)engine::apply_batch_with_history(opened->session, opened->id, engine::PrepareGroupedText{page - 1});
  return GroupedPage{std::move(*opened), static_cast<std::uint32_t>(page - 1)};
}

namespace {

// The name a value resolves to, as UTF-8 with ill-formed bytes replaced.
std::optional<std::string> resolved_name(const pdf::CosDocument& document, const pdf::CosObject* value) {
  if (value == nullptr) return std::nullopt;
  const pdf::SharedObject held = pdf::resolve_object(document, *value);
  if (const pdf::CosName* name = held->as_name()) return base::utf8_lossy(name->bytes);
  return std::nullopt;
}

// Fonts are read before the depth test, so a limit of 3 still takes the fonts of the page (depth
// 0) and of forms at depths 1 to 4; forms inside depth 4 are not followed. The item limit counts
// resource dictionaries, not fonts.
constexpr std::size_t walk_item_limit = 256;
constexpr std::uint32_t walk_form_depth = 3;
constexpr std::size_t summary_limit = 48;
constexpr std::uint64_t summary_decode_budget = 24u << 20;

// Every value of every Font dictionary of the page's resources and of the
// form objects below them, resolved to a dictionary, in the order met.
template <typename Visit>
void walk_page_fonts(const pdf::CosDocument& document, std::uint64_t page_index, Visit visit) {
  const std::vector<varnosta::content::PageNode> pages = varnosta::content::list_page_nodes(document);
  if (page_index >= pages.size()) return;
  // `resources` is a bare pointer; `holder` is what keeps its object loaded until the item is
  // handled.
  struct Item {
    pdf::SharedObject holder;
    const pdf::CosDictionary* resources;
    std::uint32_t depth;
  };
  std::vector<Item> stack;
  {
    pdf::SharedObject holder;
    if (const pdf::CosDictionary* r =
            pdf::resolve_to_dictionary(document, pages[page_index].inherited("Resources"), holder)) {
      stack.push_back(Item{holder, r, 0});
    }
  }
  std::unordered_set<pdf::CosObjectId, pdf::CosObjectIdHash> seen;
  std::size_t handled = 0;
  while (!stack.empty() && handled < walk_item_limit) {
    // Moved out, not referenced: the pushes below may reallocate the stack, and the holder must
    // last until this item's fonts and forms are done.
    const Item item = std::move(stack.back());
    stack.pop_back();
    ++handled;
    pdf::SharedObject fonts_holder;
    if (const pdf::CosDictionary* fonts =
            pdf::resolve_to_dictionary(document, item.resources->get("Font"), fonts_holder)) {
      for (const pdf::DictEntry& entry : fonts->entries()) {
        pdf::SharedObject font_holder;
        if (const pdf::CosDictionary* font = pdf::resolve_to_dictionary(document, &entry.value, font_holder)) {
          // Fonts are not checked for repeats: one shared by several forms is visited for each
          // resource dictionary that lists it, so visitors must drop duplicates themselves.
          visit(*font);
        }
      }
    }
    if (item.depth > walk_form_depth) continue;
    pdf::SharedObject xobjects_holder;
    const pdf::CosDictionary* xobjects =
        pdf::resolve_to_dictionary(document, item.resources->get("XObject"), xobjects_holder);
    if (xobjects == nullptr) continue;
    for (const pdf::DictEntry& entry : xobjects->entries()) {
      if (const pdf::CosObjectId* ref = entry.value.as_reference()) {
        // Each indirect object is taken once per walk, which stops a form that names itself,
        // directly or through others, from using up the item limit.
        if (!seen.insert(*ref).second) continue;
      }
      const pdf::SharedObject form = pdf::resolve_object(document, entry.value);
      const pdf::CosStream* stream = form->as_stream();
      if (stream == nullptr) continue;
      const pdf::CosObject* subtype = stream->dict.get("Subtype");
      if (subtype == nullptr || !subtype->is_name("Form")) continue;
      pdf::SharedObject resources_holder;
      if (const pdf::CosDictionary* r =
              pdf::resolve_to_dictionary(document, stream->dict.get("Resources"), resources_holder)) {
        // The form object keeps resources written inside it alive.
        stack.push_back(Item{resources_holder ? resources_holder : form, r, item.depth + 1});
      }
    }
  }
}

}  // namespace

// A Type 3 font need not have a /BaseFont, so each name it carries gives a key, up to three per
// font, and a line matches through whichever of them it was given. The set merges equal keys.
std::set<std::string> page_type3_font_keys(const pdf::CosDocument& document, std::uint64_t page_index) {
  std::set<std::string> keys;
  walk_page_fonts(document, page_index, [&](const pdf::CosDictionary& font) {
    const pdf::CosObject* subtype = font.get("Subtype");
    if (subtype == nullptr || !subtype->is_name("Type3")) return;
    pdf::SharedObject descriptor_holder;
    if (const pdf::CosDictionary* descriptor =
            pdf::resolve_to_dictionary(document, font.get("FontDescriptor"), descriptor_holder)) {
      if (auto name = resolved_name(document, descriptor->get("FontName"))) keys.insert(block_font_key(*name));
    }
    if (auto name = resolved_name(document, font.get("BaseFont"))) keys.insert(block_font_key(*name));
    if (auto name = resolved_name(document, font.get("Name"))) keys.insert(block_font_key(*name));
  });
  return keys;
}

std::map<std::string, FontUse> visible_font_uses(std::span<const TextBlock> blocks, std::span<const PageLine> lines) {
  std::map<std::string, FontUse> uses;
  for (const TextBlock& block : blocks) {
    // Only blocks flagged as wholly invisible are left out; every line of the others counts,
    // without a test per line.
    if (block.all_invisible) continue;
    for (const std::uint64_t m : block.lines) {
      if (m >= lines.size()) continue;
      const PageLine& line = lines[m];
      const std::string key = block_font_key(line.font_base_name);
      auto [it, fresh] = uses.try_emplace(key);
      // Lines whose names differ but share a key go into one entry, which keeps the name of the
      // first line met.
      if (fresh) it->second.name = std::string(strip_subset_prefix(line.font_base_name));
      for (std::size_t pos = 0; pos < line.text.size();) {
        const char32_t c = base::decode_utf8_lossy(line.text, pos);
        // A font that draws only white space still has an entry, with no code points, and so can
        // still get a summary.
        if (!unicode_white_space(c)) it->second.code_points.insert(c);
      }
    }
  }
  return uses;
}

Json page_font_summaries(const pdf::CosDocument& document, std::uint64_t page_index,
                         const std::map<std::string, FontUse>& uses) {
  pdf::DecodeBudget budget = pdf::new_decode_budget(summary_decode_budget, pdf::default_decode_budget_streams);
  std::set<std::string> done;
  Json out = Json::array();
  // Summarised as the walk meets them: the dictionaries live only as long
  // as the walk holds their pages and resources.
  walk_page_fonts(document, page_index, [&](const pdf::CosDictionary& font) {
    if (out.size() >= summary_limit) return;
    const pdf::CosObject* base_font = font.get("BaseFont");
    const pdf::CosName* name = base_font != nullptr ? base_font->as_name() : nullptr;
    const std::string key = block_font_key(name != nullptr ? base::utf8_lossy(name->bytes) : std::string());
    const auto use = uses.find(key);
    // The first dictionary met with a key is the one summarised; later ones with that key, such as
    // the same font listed by a form, are dropped.
    if (use == uses.end() || !done.insert(key).second) return;
    out.push_back(summarise_font(document, font, use->second, budget));
  });
  return out;
}

Json text_block_entries(std::span<const TextBlock> blocks, std::span<const PageLine> lines, const PageBox& page,
                        const std::set<std::string>& type3_keys, std::span<const SelectedFontRecord> records) {
  std::vector<std::string> record_keys;
  record_keys.reserve(records.size());
  for (const SelectedFontRecord& r : records) record_keys.push_back(block_font_key(r.font_name));
  // Measured over all blocks before the loop, since each description is given the ends of the
  // whole page together with its own block number.
  const std::vector<LineExtent> extents = block_line_extents(blocks, lines);
  const OtherLineEnds ends(extents);
  Json out = Json::array();
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const TextBlock& block = blocks[i];
    Json entry = describe_text_block(block, lines, page, ends, i);
    bool drawn = false;
    for (const std::uint64_t m : block.lines) {
      // One line in a Type 3 font is enough to set `desenhada`, even when the block's own font
      // name, which decides `recurso`, is another.
      if (m < lines.size() && type3_keys.contains(block_font_key(lines[m].font_base_name))) {
        drawn = true;
        break;
      }
    }
    entry["indice"] = i;
    entry["recurso"] = nullptr;
    const std::string key = block_font_key(block.font_base_name);
    for (std::size_t r = 0; r < record_keys.size(); ++r) {
      // The position in `records` is what gets reported: with record keys a, b, b, a block of key
      // b gets 1.
      if (record_keys[r] == key) {
        entry["recurso"] = r;
        break;
      }
    }
    entry["desenhada"] = drawn;
    out.push_back(std::move(entry));
  }
  return out;
}

// Copying permission is tested after the page is prepared but before its text is read for the
// report, so a refusal carries no text. `document` and `info` refer into the session that
// `grouped` owns, which must therefore live until the report is built.
MotorResult<MotorOutput> op_blocos_de_texto(const MotorRequest& request) {
  MOTOR_TRY(grouped, group_page_text_for_blocks(request_input_buffer(request, 0), request.options));
  MOTOR_TRY(doc, find_session_document(grouped->opened));
  const engine::SessionDocument& document = **doc;
  if (!engine::document_allows_copying(document)) {
    return std::unexpected(motor_error(MotorErrorKind::NaoPermitido));
  }
  const Json* fontes = member(request.options, "fontes");
  const bool with_fonts = fontes != nullptr && fontes->is_boolean() && fontes->get<bool>();
  const std::uint32_t page = grouped->page;
  const varnosta::render::PageInfo& info = document.report.pages[page];
  const PageBox box{info.x0, info.y0, info.x1, info.y1};
  const engine::PageTextForEditing text = engine::page_text_and_paragraphs(document, page);
  std::vector<SelectedFontRecord> records;
  if (with_fonts) {
    std::size_t total = 0;
    // Without `fontes` the records stay empty, which leaves `recurso` null in every block.
    records = filter_page_font_records(engine::page_font_resources(document, page), total);
  }
  std::set<std::string> type3;
  Json summaries = Json::array();
  // The session's parsed document is the prepared one.
  if (document.document) {
    // Collected even without `fontes`, because `desenhada` depends on these keys; with no parsed
    // document it is false for every block.
    type3 = page_type3_font_keys(*document.document, page);
    if (with_fonts) {
      summaries = page_font_summaries(*document.document, page, visible_font_uses(text.paragraphs, text.lines));
    }
  }
  // Width and height come straight from the page box and are not swapped for a turned page.
  // `rotacao` is brought into 0 to 359: -90 gives (-90 + 360) % 360 = 270, and 450 gives 90.
  Json report{{"altura", rounded_number(static_cast<double>(info.y1 - info.y0))},
              {"assinaturas", std::move(summaries)},
              {"blocos", text_block_entries(text.paragraphs, text.lines, box, type3, records)},
              {"fontes", page_font_entries(records)},
              {"largura", rounded_number(static_cast<double>(info.x1 - info.x0))},
              {"pagina", page + 1},
              {"rotacao", static_cast<unsigned>((info.rotation % 360 + 360) % 360)}};
  return report_only(report);
}


}  // namespace tolvanesk::motor

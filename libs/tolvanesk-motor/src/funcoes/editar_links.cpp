// editar-links: links added over an area of a page (to a web address or a
// page of the document), changed, removed, and made over the web addresses
// a page's text shows, in one batch: all of them or none.
#include "funcoes/avisos.hpp"
#include "funcoes/opcoes.hpp"
#include "funcoes/operacoes.hpp"
#include "funcoes/planos.hpp"
#include "funcoes/sessao.hpp"

#include "annot/comment_access.hpp"
#include "annot/draw.hpp"
#include "engine/session_document.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace tolvanesk::motor {

namespace engine = varnosta::engine;
namespace annot = varnosta::annot;

namespace {

// The position is required, and a missing or non-whole value ends the batch with an error naming
// entry i. Whether the page has that many annotations is not checked here; LinkLooks takes an
// index past its entries without failing.
MotorResult<std::uint64_t> index_of(const Json& entry, std::size_t i) {
  const Json* v = member(entry, "indice");
  if (v == nullptr || !is_whole_number(*v)) {
    return std::unexpected(action_error(i, "indice: a posição do link entre as anotações da página, de 0 em diante"));
  }
  return v->get<std::uint64_t>();
}

// The area in the page's own space.
annot::LinkArea page_area(const varnosta::render::PageInfo& p, const std::array<float, 4>& view) {
  const std::array<double, 4> r = page_rect_of_view(p, view);
  return {r[0], r[1], r[2], r[3]};
}

// The result has two layers: the outer one fails when the area cannot be read, the inner one is
// empty when none was given. The caller decides what an absent area means, since "adicionar"
// refuses it while "mudar" accepts it next to another change.
MotorResult<std::optional<annot::LinkArea>> area_of(const Json& entry, std::size_t i,
                                                    const varnosta::render::PageInfo& page) {
  auto view = view_area_option(entry, i);
  if (!view) return std::unexpected(std::move(view.error()));
  if (!*view) return std::optional<annot::LinkArea>();
  return std::optional<annot::LinkArea>(page_area(page, **view));
}

// "endereco" (a web address) or "paraPagina" (a page from 1); none when
// neither is given.
MotorResult<std::optional<annot::LinkTarget>> target_of(const Json& entry, std::size_t i, std::uint32_t page_count) {
  const Json* address = member(entry, "endereco");
  const Json* page = member(entry, "paraPagina");
  // Both keys together are refused before either value is read, so neither silently wins over the
  // other.
  if (address != nullptr && page != nullptr) {
    return std::unexpected(action_error(i, "endereco: um link leva a um endereço ou a uma página, não aos dois"));
  }
  if (address != nullptr) {
    if (!address->is_string()) return std::unexpected(action_error(i, "endereco: um endereço da web"));
    return std::optional<annot::LinkTarget>(annot::LinkWebTarget{address->get<std::string>()});
  }
  if (page != nullptr) {
    // The target page is read against the same page count as the page that holds the link.
    auto p = action_page(entry, i, page_count, "paraPagina");
    if (!p) return std::unexpected(std::move(p.error()));
    return std::optional<annot::LinkTarget>(annot::LinkPageTarget{*p, annot::LinkFit::Page, 100});
  }
  return std::optional<annot::LinkTarget>();
}

// How the links of the batch's pages look as its edits go, so that a
// change of the colour alone keeps the link's frame and highlight, and a
// change of the frame alone keeps its colour: each page's entries, those
// the document held (read from it when asked) and those the batch added.
class LinkLooks {
 public:
  // The document is borrowed and may be null. When given, it must outlive this object, because
  // pages are read from it lazily, at the first call that needs them.
  explicit LinkLooks(const varnosta::pdf::CosDocument* document) : document_(document) {}

  // The look the link has after the edits planned so far. A slot the batch wrote answers from its
  // stored style; one still as in the document is read from there. An index past the entries, or
  // an entry that is no link, gives the default style.
  annot::LinkStyle at(std::uint64_t page, std::uint64_t index) {
    std::vector<Slot>& entries = slots(page);
    if (index >= entries.size()) return {};
    const Slot& slot = entries[index];
    if (!slot.original) return slot.style;
    // The lookup uses the slot's original position, not `index`: the document is unchanged while
    // the batch is planned, so earlier removals have shifted the slots but not the document's
    // annotations.
    const auto found = annot::find_link_annotation(*document_, page, *slot.original);
    if (!found) return {};
    // The dictionary pointer below points into this object, so `link` has to stay in scope until
    // the style has been read.
    const varnosta::pdf::SharedObject link =
        varnosta::pdf::get_object(*document_, found->link.number, found->link.generation);
    const varnosta::pdf::CosDictionary* dict = link->dictionary_or_stream_dict();
    return dict != nullptr ? annot::read_link_style(*document_, *dict) : annot::LinkStyle{};
  }
  // The slot stops referring to the document, so a later change in the batch starts from this
  // style: after one entry sets "cor", another that gives only "borda" keeps the new colour.
  void set(std::uint64_t page, std::uint64_t index, const annot::LinkStyle& style) {
    std::vector<Slot>& entries = slots(page);
    if (index < entries.size()) entries[index] = Slot{std::nullopt, style};
  }
  void add(std::uint64_t page, const annot::LinkStyle& style) {
    slots(page).push_back(Slot{std::nullopt, style});
  }
  // Later entries move down by one, so the next edits of the batch count positions after the
  // removal. With three annotations, removing index 0 makes index 1 the one the document holds at
  // 2, which its slot still records.
  void remove(std::uint64_t page, std::uint64_t index) {
    std::vector<Slot>& entries = slots(page);
    if (index < entries.size()) entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(index));
  }
  void remove_links(std::uint64_t page) {
    // A page not read yet drops its links when it is read: removing every
    // link of a long document reads none of its pages here.
    const auto at = pages_.find(page);
    if (at == pages_.end()) {
      // If a later entry adds a link to this page, slots() reads the page and drops the old links
      // first, so the new link survives.
      links_gone_.insert(page);
      return;
    }
    drop_links(page, at->second);
  }

 private:
  // With `original` set, the entry is as the document has it at that position and `style` is
  // unused; without it, the batch added or restyled the link and `style` is its look.
  struct Slot {
    std::optional<std::uint64_t> original;
    annot::LinkStyle style;
  };
  // Reads a page's entries once, at first use, and returns the list that later edits modify.
  // Without a document the list starts empty. The reference stays valid while other pages are
  // inserted, since map nodes do not move.
  std::vector<Slot>& slots(std::uint64_t page) {
    auto [at, added] = pages_.try_emplace(page);
    if (added && document_ != nullptr) {
      if (const auto id = annot::page_id_by_index(*document_, page)) {
        const std::size_t count = annot::page_annotation_refs(*document_, *id).size();
        for (std::uint64_t i = 0; i < count; ++i) at->second.push_back(Slot{i, {}});
      }
    }
    // This runs only on the first read, before the caller adds anything, so links added after the
    // removal are kept.
    if (added && links_gone_.contains(page)) drop_links(page, at->second);
    return at->second;
  }
  // Drops links and keeps other annotations, which close up in order. A slot without an original
  // is a link by construction, and testing that first means the document is only dereferenced for
  // slots that were read from it.
  void drop_links(std::uint64_t page, std::vector<Slot>& entries) {
    std::erase_if(entries, [&](const Slot& slot) {
      return !slot.original || annot::find_link_annotation(*document_, page, *slot.original).has_value();
    });
  }
  const varnosta::pdf::CosDocument* document_;
  std::map<std::uint64_t, std::vector<Slot>> pages_;
  // The pages whose links a removal of every link took before they were read.
  std::set<std::uint64_t> links_gone_;
};

// "cor" and "borda" (a visible frame), when either is given, over the look
// the link has.
MotorResult<std::optional<annot::LinkStyle>> style_of(const Json& entry, annot::LinkStyle style = {}) {
  // An empty result is distinct from a style equal to the default: it lets "mudar" see that no
  // look was asked for and leave it out of the edit.
  if (member(entry, "cor") == nullptr && member(entry, "borda") == nullptr) return std::optional<annot::LinkStyle>();
  auto colour = read_colour_option(entry, Colour{style.red, style.green, style.blue});
  if (!colour) return std::unexpected(std::move(colour.error()));
  style.red = colour->r;
  style.green = colour->g;
  style.blue = colour->b;
  style.border_visible = bool_option(entry, "borda", style.border_visible);
  return std::optional<annot::LinkStyle>(style);
}

// Turns one entry into exactly one edit and records its effect in `looks`. Entries must be passed
// in batch order, since positions and looks depend on the earlier ones. Each branch updates
// `looks` only after its checks have passed.
MotorResult<engine::EditAction> link_edit(const Json& entry, std::size_t i, std::span<const varnosta::render::PageInfo> pages,
                                          LinkLooks& looks) {
  // The cap keeps the conversion to 32 bits from wrapping to a small count.
  const auto page_count = static_cast<std::uint32_t>(std::min<std::size_t>(pages.size(), 0xFFFFFFFFu));
  if (!entry.is_object()) return std::unexpected(action_error(i, "tipo: cada ação é um objeto com o seu tipo"));
  const std::string kind = string_option(entry, "tipo");
  if (kind == "adicionar") {
    auto page = action_page(entry, i, page_count, "pagina");
    if (!page) return std::unexpected(std::move(page.error()));
    auto area = area_of(entry, i, pages[*page]);
    if (!area) return std::unexpected(std::move(area.error()));
    if (!*area) return std::unexpected(action_error(i, "retangulo: diga onde fica o link"));
    auto target = target_of(entry, i, page_count);
    if (!target) return std::unexpected(std::move(target.error()));
    if (!*target) return std::unexpected(action_error(i, "endereco: escolha um endereço da web ou uma página"));
    auto style = style_of(entry);
    if (!style) return std::unexpected(std::move(style.error()));
    looks.add(*page, style->value_or(annot::LinkStyle{}));
    return engine::EditAction(engine::AddLink{*page, **area, std::move(**target), style->value_or(annot::LinkStyle{})});
  }
  if (kind == "mudar") {
    auto page = action_page(entry, i, page_count, "pagina");
    if (!page) return std::unexpected(std::move(page.error()));
    auto index = index_of(entry, i);
    if (!index) return std::unexpected(std::move(index.error()));
    auto area = area_of(entry, i, pages[*page]);
    if (!area) return std::unexpected(std::move(area.error()));
    auto target = target_of(entry, i, page_count);
    if (!target) return std::unexpected(std::move(target.error()));
    // The present look is taken before set() replaces it, so the keys the entry leaves out keep
    // their current values.
    auto style = style_of(entry, looks.at(*page, *index));
    if (!style) return std::unexpected(std::move(style.error()));
    if (!*area && !*target && !*style) {
      return std::unexpected(action_error(i, "tipo: diga o que mudar no link (retangulo, endereco, paraPagina, cor ou borda)"));
    }
    if (*style) looks.set(*page, *index, **style);
    return engine::EditAction(engine::ChangeLinkProperties{*page, *index, *area, std::move(*target), *style});
  }
  if (kind == "remover") {
    auto page = action_page(entry, i, page_count, "pagina");
    if (!page) return std::unexpected(std::move(page.error()));
    auto index = index_of(entry, i);
    if (!index) return std::unexpected(std::move(index.error()));
    looks.remove(*page, *index);
    return engine::EditAction(engine::DeleteLink{*page, *index});
  }
  if (kind == "remover-todos" || kind == "da-web") {
    std::optional<std::vector<std::uint32_t>> chosen;
    // A null "paginas" counts as not given, which means every page; an empty list stays a list and
    // names no page.
    if (const Json* listed = member(entry, "paginas"); listed != nullptr && !listed->is_null()) {
      auto read = page_list_option(entry, "paginas", page_count);
      // The message is wrapped again so that the error names the entry it came from.
      if (!read) return std::unexpected(action_error(i, read.error().message));
      chosen = std::move(*read);
    }
    if (kind == "remover-todos") {
      if (chosen) {
        for (std::uint32_t p : *chosen) looks.remove_links(p);
      } else {
        for (std::uint32_t p = 0; p < page_count; ++p) looks.remove_links(p);
      }
      // Without a list the edit carries no pages, rather than a list of them all; `looks` has
      // already marked each page above.
      if (!chosen) return engine::EditAction(engine::RemoveAllLinks{});
      return engine::EditAction(engine::RemoveAllLinks{engine::PageList(chosen->begin(), chosen->end())});
    }
    // An empty address asks for the addresses the page's text shows; a
    // rectangle keeps those inside it.
    auto area = view_area_option(entry, i);
    if (!area) return std::unexpected(std::move(area.error()));
    // This edit is made of one request per page, so a missing list is written out as all page
    // numbers from 0.
    if (!chosen) {
      chosen.emplace();
      for (std::uint32_t p = 0; p < page_count; ++p) chosen->push_back(p);
    }
    engine::CreateWebLinks web;
    for (std::uint32_t p : *chosen) {
      annot::WebLinkRequest r;
      r.page = p;
      // The rectangle is given in view coordinates and converted for each page separately, as the
      // result depends on that page's own geometry.
      if (*area) r.rects.push_back(page_area(pages[p], **area));
      web.requests.push_back(std::move(r));
    }
    return engine::EditAction(std::move(web));
  }
  return std::unexpected(
      action_error(i, fmt::format("tipo: {} (adicionar, mudar, remover, remover-todos ou da-web)", json_text(Json(kind)))));
}

// The edits of the batch; with the document, a change of a link's colour or
// frame keeps the rest of its look.
MotorResult<std::vector<engine::EditAction>> link_edits_over(const Json& options,
                                                             std::span<const varnosta::render::PageInfo> pages,
                                                             const varnosta::pdf::CosDocument* document) {
  auto listed = action_list(options, "uma lista de mudanças nos links", max_tool_edits);
  if (!listed) return std::unexpected(std::move(listed.error()));
  const Json* list = *listed;
  LinkLooks looks(document);
  std::vector<engine::EditAction> edits;
  for (std::size_t i = 0; i < list->size(); ++i) {
    auto edit = link_edit((*list)[i], i, pages, looks);
    // The first bad entry discards the edits already built. Nothing has been run at this point, so
    // the document is untouched.
    if (!edit) return std::unexpected(std::move(edit.error()));
    edits.push_back(std::move(*edit));
  }
  return edits;
}

}  // namespace

// Plans from the page list alone. With no document to read looks from, a change of "cor" or
// "borda" on a link the batch has not itself added or restyled starts from the default style.
MotorResult<std::vector<engine::EditAction>> link_edit_plan(const Json& options,
                                                            std::span<const varnosta::render::PageInfo> pages) {
  return link_edits_over(options, pages, nullptr);
}

// All entries are planned before the first edit runs, and the bytes are taken from the session
// only after the run has succeeded.
MotorResult<MotorOutput> op_editar_links(const MotorRequest& request) {
  const Json& options = request.options;
  auto opened = open_request_input(request, 0, string_option(options, "nome"));
  if (!opened) return std::unexpected(std::move(opened.error()));
  auto doc = find_session_document(*opened);
  if (!doc) return std::unexpected(std::move(doc.error()));
  // The pointer into the session's document is used only during planning; the returned edits do
  // not need it.
  auto edits = link_edits_over(options, (*doc)->report.pages, (*doc)->document ? &*(*doc)->document : nullptr);
  if (!edits) return std::unexpected(std::move(edits.error()));
  // Counted before the edits are moved away. It is the number of entries, so one "da-web" over
  // many pages counts as 1.
  const std::size_t count = edits->size();
  if (auto ran = run_edits_for_operation(*opened, std::move(*edits), "Edit links"); !ran) {
    return std::unexpected(std::move(ran.error()));
  }
  auto bytes = session_document_bytes(*opened);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  return report_and_pdf(with_avisos(Json{{"feitas", count}}, *opened), std::move(*bytes));
}

}  // namespace tolvanesk::motor

/*
 * Builds new PDFs from chosen pages of an open one and reads or repairs the page tree it hangs on.
 * For each part, answer_parts imports the pages into a fresh document, lifts the bookmarks,
 * carries over description, named places and scripts, and only then writes the bytes. The written
 * parts go back to back into one buffer, beside a JSON report with their sizes and the notices
 * gathered on the way. The source is only read there; write_page_tree_as_found is what changes the
 * open document. Errors travel up as MotorError, and the first one ends the whole answer, so no
 * partial set of parts is returned.
 */
#include "funcoes/partes.hpp"

#include "funcoes/avisos.hpp"

#include "engine/edit_permissions.hpp"
#include "engine/session_document.hpp"
#include "organize/attachments.hpp"
#include "organize/merge_documents.hpp"
#include "organize/object_remap.hpp"
#include "organize/outline.hpp"
#include "organize/page_tree.hpp"
#include "organize/xmp.hpp"
#include "pdf/document.hpp"

#include <fmt/format.h>

namespace tolvanesk::motor {

namespace engine = varnosta::engine;
namespace organize = varnosta::organize;
namespace pdf = varnosta::pdf;

namespace {

MotorError organize_error(organize::OrganizeError error) {
  return motor_error_from_engine(engine::EngineError::organize(std::move(error)));
}

MotorError outline_error(organize::OutlineError error) {
  return motor_error_from_engine(engine::EngineError::outline(std::move(error)));
}

// The catalog's entry as the source stores it, or none.
std::optional<pdf::CosObject> catalog_entry(const pdf::CosDocument& document, std::string_view key) {
  const pdf::CosObject* root = document.trailer().get("Root");
  if (root == nullptr) return std::nullopt;
  const pdf::SharedObject catalog = pdf::resolve_object(document, *root);
  const pdf::CosDictionary* dict = catalog ? catalog->dictionary_or_stream_dict() : nullptr;
  const pdf::CosObject* value = dict != nullptr ? dict->get(key) : nullptr;
  if (value == nullptr) return std::nullopt;
  const pdf::SharedObject resolved = pdf::resolve_object(document, *value);
  // Only a name counts. A value of another type, or a reference that leads to nothing, gives none,
  // and unwrap_outline then removes the key from the part.
  if (!resolved || resolved->as_name() == nullptr) return std::nullopt;
  return *resolved;
}

// The merge files a document's bookmarks under one top-level bookmark named
// after it: a part of one document keeps them at the top level, as they
// were, and opens with the source's own page mode.
MotorResult<void> unwrap_outline(pdf::CosDocument& part, const pdf::CosDocument& source) {
  // Stays false both when the part has no outline and when its wrapper bookmark has no children;
  // either way the catalog loses its Outlines entry below.
  bool bookmarks = false;
  if (organize::outline_root_id(part)) {
    auto wrapper = organize::find_bookmark(part, organize::BookmarkPath{0});
    if (!wrapper) return std::unexpected(outline_error(std::move(wrapper.error())));
    // Counted once, before the loop: each move takes a child away from the wrapper, so a count
    // read again during the loop would shrink and end it early.
    const std::size_t children = organize::outline_children_of(part, wrapper->item).size();
    bookmarks = children > 0;
    for (std::size_t k = 0; k < children; ++k) {
      // The wrapper's first child is taken each time and set down after those already moved, which
      // keeps the order. With children A, B, C the top level goes from [wrapper] to [wrapper, A],
      // [wrapper, A, B] and [wrapper, A, B, C]. Because nothing is put before the wrapper, it
      // stays at index 0 and the path {0, 0} keeps naming its next child.
      auto moved = organize::move_bookmark(part, organize::BookmarkPath{0, 0}, organize::BookmarkPath{}, k + 1);
      if (!moved) return std::unexpected(outline_error(std::move(moved.error())));
    }
    // By now the wrapper has no children left and is still the first top-level bookmark, so this
    // path removes it alone.
    if (auto deleted = organize::delete_bookmark(part, organize::BookmarkPath{0}); !deleted) {
      return std::unexpected(outline_error(std::move(deleted.error())));
    }
  }
  const pdf::CosObject* root = part.trailer().get("Root");
  const pdf::CosObjectId* id = root != nullptr ? root->as_reference() : nullptr;
  if (id == nullptr) return {};
  // Read after the bookmark edits: the catalog is replaced whole further down, and a copy taken
  // earlier would undo whatever those edits changed in it.
  const pdf::SharedObject catalog = pdf::get_object(part, id->number, id->generation);
  if (!catalog || catalog->as_dictionary() == nullptr) return {};
  pdf::CosObject changed = *catalog;
  pdf::CosDictionary& dict = *changed.as_dictionary();
  // The mode is always settled by the source, never by what the merge left: its name is copied, or
  // the key is removed when the source has none.
  if (std::optional<pdf::CosObject> mode = catalog_entry(source, "PageMode")) {
    pdf::dict_set(dict, "PageMode", std::move(*mode));
  } else {
    pdf::dict_remove(dict, "PageMode");
  }
  // No bookmark of the source reached the part: it has no outline.
  if (!bookmarks) pdf::dict_remove(dict, "Outlines");
  if (auto r = pdf::replace_object(part, id->number, id->generation, std::move(changed)); !r) {
    return std::unexpected(motor_error_from_engine(engine::EngineError::write_failed(r.error().text())));
  }
  return {};
}

// The named destinations of the source and the place it opens at, where
// they lead to the part's pages; the part's pages are the source's chosen
// pages, in the same order.
MotorResult<void> carry_named_places(pdf::CosDocument& part, const pdf::CosDocument& source,
                                     const std::vector<std::uint32_t>& pages) {
  // If the pages of either document cannot be listed, the part simply goes without named places
  // and opening view; that is no error.
  auto from = organize::list_page_refs(source);
  auto into = organize::list_page_refs(part);
  if (!from || !into) return {};
  organize::ObjectIdMap page_map;
  // Pairs each source page object with the page that stands for it in the part. For pages {4, 2},
  // the source's page at index 4 maps to the part's first page and the one at index 2 to its
  // second. An index beyond the source's pages is skipped, but the position in the part still
  // advances, so later pairs stay aligned.
  for (std::size_t i = 0; i < pages.size() && i < into->size(); ++i) {
    if (pages[i] < from->size()) page_map.emplace((*from)[pages[i]].id, (*into)[i].id);
  }
  // Must come before the map is moved into the ObjectRemap below, which leaves nothing dependable
  // in page_map.
  if (auto r = organize::carry_named_destinations(part, source, page_map); !r) {
    return std::unexpected(organize_error(std::move(r.error())));
  }
  // The page the source opens at, when the part has it: the view it opens
  // with stays. Other opening actions are the whole document's.
  const pdf::CosObject* root = source.trailer().get("Root");
  const pdf::SharedObject catalog = root != nullptr ? pdf::resolve_object(source, *root) : nullptr;
  const pdf::CosDictionary* dict = catalog ? catalog->dictionary_or_stream_dict() : nullptr;
  const pdf::CosObject* open = dict != nullptr ? dict->get("OpenAction") : nullptr;
  if (open == nullptr) return {};
  const pdf::SharedObject action = pdf::resolve_object(source, *open);
  const pdf::CosDictionary* action_dict = action ? action->as_dictionary() : nullptr;
  // OpenAction may hold a destination directly or an action dictionary. A dictionary counts only
  // when its S is GoTo, and its D is then the destination; with any other kind the target becomes
  // null and the part gets no opening action from here.
  const pdf::CosObject* target = action.get();
  if (action_dict != nullptr) {
    const pdf::CosObject* kind = action_dict->get("S");
    target = kind != nullptr && kind->is_name("GoTo") ? action_dict->get("D") : nullptr;
  }
  if (target == nullptr) return {};
  organize::ObjectRemap remap(source, std::move(page_map));
  std::optional<pdf::CosObject> aimed = organize::rewrite_destination(remap, *target);
  if (!aimed) return {};
  const pdf::CosObject* part_root = part.trailer().get("Root");
  const pdf::CosObjectId* id = part_root != nullptr ? part_root->as_reference() : nullptr;
  if (id == nullptr) return {};
  // Fetched only now, so that the replacement keeps what the earlier steps wrote to the part's
  // catalog, such as its page mode.
  const pdf::SharedObject part_catalog = pdf::get_object(part, id->number, id->generation);
  if (!part_catalog || part_catalog->as_dictionary() == nullptr) return {};
  pdf::CosObject changed = *part_catalog;
  pdf::dict_set(*changed.as_dictionary(), "OpenAction", std::move(*aimed));
  if (auto r = pdf::replace_object(part, id->number, id->generation, std::move(changed)); !r) {
    return std::unexpected(motor_error_from_engine(engine::EngineError::write_failed(r.error().text())));
  }
  return {};
}

}  // namespace

// An unreadable page tree gives an empty list, the same as a tree with nothing to tell. A
// non-empty name is put before both texts of each notice, as "name: ".
std::vector<Json> page_tree_avisos(const pdf::CosDocument& document, std::string_view name) {
  std::vector<Json> avisos;
  auto reading = organize::read_page_tree(document);
  if (!reading) return avisos;
  const std::vector<std::string> notes = organize::page_tree_notes(*reading);
  const std::string lead = name.empty() ? std::string() : fmt::format("{}: ", name);
  // Index of the next unused entry in notes, which must hold one text per condition met, in the
  // order of the tests below. When no entry was passed over but the root count is set, the count's
  // text is notes[0]; when both hold, it is notes[1].
  std::size_t note = 0;
  if (reading->passed_over > 0) {
    const std::uint64_t n = reading->passed_over;
    avisos.push_back(aviso(
        fmt::format("{}a árvore de páginas do PDF lista {} {} que não {} página (um objeto que "
                    "falta, um null ou um número): {} de fora",
                    lead, n, n == 1 ? "entrada" : "entradas", n == 1 ? "é" : "são",
                    n == 1 ? "ficou" : "ficaram"),
        lead + notes[note++]));
  }
  if (reading->root_count) {
    const std::int64_t c = *reading->root_count;
    avisos.push_back(aviso(
        fmt::format("{}a raiz da árvore de páginas do PDF conta {} {}, e a árvore tem {}: valem "
                    "as páginas encontradas",
                    lead, c, c == 1 ? "página" : "páginas", reading->pages.size()),
        lead + notes[note++]));
  }
  return avisos;
}

MotorResult<std::vector<Json>> write_page_tree_as_found(pdf::CosDocument& document) {
  // The notices are collected before the rebuild, because they describe the tree as it was found.
  // An empty list also covers a tree that could not be read, and the document is then left
  // untouched and the call succeeds.
  std::vector<Json> tree = page_tree_avisos(document, "");
  if (tree.empty()) return tree;
  auto reading = organize::read_page_tree(document);
  if (!reading) return std::unexpected(organize_error(std::move(reading.error())));
  if (auto rebuilt = organize::rebuild_page_tree(document, reading->pages); !rebuilt) {
    return std::unexpected(organize_error(std::move(rebuilt.error())));
  }
  return tree;
}

MotorResult<std::vector<Json>> write_page_tree_as_found(OpenedInput& opened) {
  auto found = find_session_document(opened);
  if (!found) return std::unexpected(std::move(found.error()));
  engine::SessionDocument& doc = **found;
  // With no editable document, or with a signed file, nothing is rewritten and the empty list says
  // so; a signed file's page tree therefore stays as it was found.
  if (!doc.document || doc.signed_file) return std::vector<Json>{};
  return write_page_tree_as_found(*doc.document);
}

// The caller finds each part in the returned bytes by adding up the "tamanho" values in order:
// with sizes 1000 and 2500, the second part starts at byte 1000 and the buffer ends at 3500. Page
// indices in the parts count from 0. The report starts from `extra`, whose "partes" entry, if it
// has one, is replaced.
MotorResult<MotorOutput> answer_parts(OpenedInput& opened, const std::vector<DocumentPart>& parts, Json extra) {
  auto found = find_session_document(opened);
  if (!found) return std::unexpected(std::move(found.error()));
  const engine::SessionDocument& doc = **found;
  if (!doc.document) return std::unexpected(motor_error_from_engine(engine::EngineError::not_editable(doc.parse_failure)));
  // A dynamic form that could not be laid out shows only its placeholder
  // page: its pages would be that page.
  if (std::optional<std::string> failed = layout_failure_note(opened)) {
    return std::unexpected(motor_error(MotorErrorKind::Edicao, std::move(*failed)));
  }
  const pdf::CosDocument& source = *doc.document;
  // Copying pages out copies their text and images.
  if (const auto permissions = engine::document_permissions(source);
      permissions && !permissions->owner && (permissions->flags & engine::permit_copy) == 0) {
    return std::unexpected(motor_error(MotorErrorKind::NaoPermitido));
  }
  if (parts.size() > max_parts) {
    return std::unexpected(option_error_from_string(
        fmt::format("partes: no máximo {} documentos de uma vez (seriam {})", max_parts, parts.size())));
  }
  Json listed = Json::array();
  std::vector<std::uint8_t> all;
  // The parts that came without the document's tags (a part of its pages).
  std::vector<std::size_t> untagged;
  // Whether the document's article threads and its attached files stayed
  // behind, and how many links lost the page they led to.
  bool threads_left = false;
  bool attachments_left = false;
  std::uint64_t jumps_left_behind = 0;
  // What the parts' copies lost for naming only what stayed behind.
  organize::MergeResult::PrunedActions pruned;
  // The opening action that did not come (its kind, or "Next" for the
  // actions chained after the opening jump), and the document actions.
  std::optional<std::string> open_action_left;
  std::vector<std::string> document_actions_left;
  // What the parts' pages reached and could not read, which came as
  // nothing.
  std::vector<Json> unread_notes;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const DocumentPart& part = parts[i];
    // Each part is a merge of a single input, so its pages are numbered in the order of
    // part.pages, which carry_named_places relies on.
    organize::MergeInput input{doc.name, &source, std::vector<std::uint64_t>(part.pages.begin(), part.pages.end())};
    auto merged = organize::import_pages_carrying({input});
    if (!merged) return std::unexpected(organize_error(std::move(merged.error())));
    for (const organize::MergeResult::UnreadInput& unread : merged->unread) {
      auto told = unread_copy_avisos(unread.unread, "");
      if (!told) return std::unexpected(std::move(told.error()));
      for (Json& entry : *told) unread_notes.push_back(std::move(entry));
    }
    // Kept as the part's number counted from 1, since it is shown to the user in the notice.
    if (!merged->untagged_inputs.empty()) untagged.push_back(i + 1);
    threads_left = threads_left || !merged->threads_left.empty();
    attachments_left = attachments_left || !merged->attachments_left.empty();
    // Added up over the parts, so a page that is in two parts can have the same lost link counted
    // twice.
    for (const auto& [name, count] : merged->jumps_left_behind) jumps_left_behind += count;
    for (const organize::MergeResult::PrunedActions& part_pruned : merged->pruned_actions) {
      pruned.field_actions += part_pruned.field_actions;
      pruned.empty_hides += part_pruned.empty_hides;
      pruned.replies += part_pruned.replies;
    }
    // Every part comes from the same source, so one value is enough for the report: a later part
    // that has one replaces it, and a part without one does not clear it.
    if (merged->open_action_left) open_action_left = merged->open_action_left;
    for (const auto& [name, events] : merged->document_actions_left) {
      // The first non-empty list is kept rather than joined with the others, which would repeat
      // the same source's events for each part.
      if (document_actions_left.empty()) document_actions_left = events;
    }
    // This and the carrying steps after it edit the merged document in memory, so they all have to
    // run before its bytes are written.
    if (auto r = unwrap_outline(merged->document, source); !r) return std::unexpected(std::move(r.error()));
    // A part is still the source's document: its title, authors, language
    // and metadata packet describe the part too.
    if (auto r = organize::carry_document_description(merged->document, source); !r) {
      return std::unexpected(organize_error(std::move(r.error())));
    }
    // Links from elsewhere name the places of its pages.
    if (auto r = carry_named_places(merged->document, source, part.pages); !r) {
      return std::unexpected(std::move(r.error()));
    }
    // Its fields' scripts call the functions the document defines.
    if (auto r = organize::carry_document_scripts(merged->document, source); !r) {
      return std::unexpected(organize_error(std::move(r.error())));
    }
    auto bytes = written_document_bytes(opened, merged->document);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    // A part of exactly the limit still passes. The shift turns bytes into MB for the message:
    // 104857600 >> 20 is 100.
    if (bytes->size() > max_input_bytes) {
      return std::unexpected(motor_error(
          MotorErrorKind::Nada, fmt::format("o documento {} passaria de {} MB; escolha menos páginas para ele", i + 1,
                                            max_input_bytes >> 20)));
    }
    // `all` does not yet hold this part, so its size is added for the test; the buffer never grows
    // past the limit.
    if (all.size() + bytes->size() > max_parts_bytes) {
      return std::unexpected(motor_error(
          MotorErrorKind::Nada,
          fmt::format("os documentos passariam de {} MB juntos; faça menos de uma vez", max_parts_bytes >> 20)));
    }
    Json pages = Json::array();
    // Listed counting from 1: indices 0 and 4 are reported as pages 1 and 5.
    for (std::uint32_t p : part.pages) pages.push_back(p + 1);
    Json entry{{"paginas", std::move(pages)}, {"tamanho", bytes->size()}};
    if (!part.title.empty()) entry["titulo"] = part.title;
    listed.push_back(std::move(entry));
    // Appended in the same round as its entry in `listed`; the two must stay in step, or the sizes
    // would no longer lead to the right bytes.
    all.insert(all.end(), bytes->begin(), bytes->end());
  }
  Json report = std::move(extra);
  report["partes"] = std::move(listed);
  add_document_avisos(report, opened);
  for (Json& entry : page_tree_avisos(source, "")) add_aviso(report, std::move(entry));
  for (Json& entry : unread_notes) add_aviso(report, std::move(entry));
  if (!untagged.empty()) {
    const std::string which = fmt::format("{}", fmt::join(untagged, ", "));
    // Looks at how many parts were asked for, not at how many lost their tags: a single part needs
    // no number, while with three parts and untagged {1, 3} the text names "1, 3".
    const bool one = parts.size() == 1;
    add_aviso(report,
              aviso(fmt::format("{} sem as etiquetas de acessibilidade (tags) do PDF: elas só acompanham um documento "
                                "com todas as páginas, cada uma uma vez",
                                one ? std::string("O documento novo veio") : "Os documentos " + which + " vieram"),
                    fmt::format("{} without the PDF's tags: they come along only with a document of all its pages, "
                                "each once",
                                one ? std::string("The new document came") : "Documents " + which + " came")));
  }
  if (threads_left) {
    add_aviso(report, aviso("Os fios de artigo do PDF (a ordem de leitura de um artigo pelas colunas) não vieram nos "
                            "documentos novos.",
                            "The PDF's article threads (an article's reading order through its columns) did not "
                            "come into the new documents."));
  }
  // An empty optional equals no string, so with nothing left behind both branches are skipped.
  // "Next" is tested first because it marks chained actions and is not a kind to be shown in the
  // general notice.
  if (open_action_left == "Next") {
    add_aviso(
        report,
        aviso("As ações que vinham depois do salto de abertura do PDF não vieram nos documentos "
              "novos.",
              "The actions that followed the PDF's opening jump did not come into the new "
              "documents."));
  } else if (open_action_left) {
    add_aviso(
        report,
        aviso(fmt::format("A ação de abertura do PDF ({}) não veio nos documentos novos.",
                          *open_action_left),
              fmt::format("The PDF's opening action ({}) did not come into the new documents.",
                          *open_action_left)));
  }
  if (!document_actions_left.empty()) {
    const std::string list = fmt::format("{}", fmt::join(document_actions_left, ", "));
    add_aviso(
        report,
        aviso(
            fmt::format("As ações do documento ({}), que rodam ao fechar, salvar ou imprimir, não "
                        "vieram nos documentos novos.",
                        list),
            fmt::format("The document actions ({}), which run on closing, saving or printing, did "
                        "not come into the new documents.",
                        list)));
  }
  if (jumps_left_behind > 0) add_aviso(report, jumps_left_behind_aviso("", jumps_left_behind));
  add_pruned_actions_avisos(report, "", pruned.field_actions, pruned.empty_hides, pruned.replies);
  if (attachments_left) add_aviso(report, attachments_left_aviso(""));
  // The new documents are written without the source's security handler.
  if (engine::document_permissions(source)) add_aviso(report, protection_left_aviso(""));
  if (!usage_rights_signatures(source).empty()) {
    add_aviso(report, usage_rights_aviso(UsageRightsFate::NotInNewDocuments));
  }
  if (doc.signed_file) {
    add_aviso(report, aviso("As assinaturas digitais do PDF não valem nos documentos novos: só o PDF assinado, "
                            "inteiro, as mantém."));
  }
  return report_and_pdf(report, std::move(all));
}

}  // namespace tolvanesk::motor

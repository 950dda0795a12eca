// A batch of 2,000 moves and 2,000 recolourings of the rectangles of a
// 100-page file (20 on each page) through the engine, committed and
// written, beside a `mutool run` script that moves and recolours as many
// with setRect and setColor, updates each appearance and saves
// incrementally (its start taken out); then a batch of 200 deletions, two
// on each page, beside a script that deletes as many, on the file as made
// and on the file tagged (each rectangle an Annot element with its object
// reference and parent tree entry). Prints the times and the ratios.
// The script holds each page while it edits its comments: mutool 1.21
// frees a page nobody holds at its next collection, and the annotations
// read from it then fail ("container and item belong to different
// documents") or crash.
#include "annot/comment_access.hpp"
#include "annot/draw.hpp"
#include "blank_pages.hpp"
#include "engine/apply_batch.hpp"
#include "engine/engine_session.hpp"
#include "engine/open_for_editing.hpp"
#include "engine/session_document.hpp"
#include "pdf/full_save.hpp"
#include "pdf/open_document.hpp"
#include "peer_timing.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace varnosta;

// Also the page count of the blank file and the loop bound of the generated scripts, which
// therefore visit the pages our batches edit.
constexpr int pages = 100;
constexpr int per_page = 20;

// Rows are 36 units apart and 30 high, leaving gaps of 6. The first spans 730 to 760, and the
// last, k = 19, spans 46 to 76, so all twenty stay above the bottom edge.
annot::CommentRecord rectangle(int page, int k) {
  annot::CommentRecord r;
  r.kind = annot::CommentKind::Rectangle;
  r.page = static_cast<std::uint64_t>(page);
  const double y = 760 - 36 * k;
  r.rect = {50, y - 30, 300, y};
  return r;
}

// The file with every annotation tagged: a Document element holding one
// Annot element for each, whose object reference names it, and a parent
// tree of leaves of 100 keys mapping each StructParent to its element.
std::optional<pdf::ByteBuffer> tagged_file(const pdf::SharedBuffer& bytes) {
  auto document = pdf::open_document(bytes, pdf::SecurityCredentials::none());
  if (!document) return std::nullopt;
  pdf::CosDocument& d = *document;
  const auto ordered = annot::list_pages_in_order(d);
  if (!ordered) return std::nullopt;
  // Both objects are stored as null to get their ids early: the elements name top as parent, and
  // top names root, before either can be filled. They are replaced below, once their children are
  // known.
  const pdf::CosObjectId root = pdf::add_new_object(d, pdf::CosObject::null());
  const pdf::CosObjectId top = pdf::add_new_object(d, pdf::CosObject::null());
  pdf::CosArray elements;
  pdf::CosArray leaves;
  // Holds the pairs of the leaf being filled, key then reference, so it has two entries for each
  // annotation.
  pdf::CosArray nums;
  // The next free key. It runs on across pages and leaves, so no two annotations share one.
  std::int64_t key = 0;
  // Closes the current leaf and starts a new one. It must run after key has moved past the last
  // pair and before nums is emptied, since the limits come from both.
  const auto leaf = [&] {
    pdf::CosDictionary node;
    // The first and last key of the leaf. At the first call key is 100 and nums has 200 entries,
    // giving 100 - 100 = 0 and 99; the twentieth gives 1900 and 1999.
    pdf::dict_set(node, "Limits",
                  pdf::CosObject::array(
                      {pdf::CosObject::integer(key - static_cast<std::int64_t>(nums.size() / 2)),
                       pdf::CosObject::integer(key - 1)}));
    pdf::dict_set(node, "Nums", pdf::CosObject::array(std::move(nums)));
    // A moved-from array has no promised content, so it is reset before the next pairs go in.
    nums = {};
    const pdf::CosObjectId id = pdf::add_new_object(d, pdf::CosObject::dictionary(std::move(node)));
    leaves.push_back(pdf::CosObject::reference(id.number, id.generation));
  };
  for (const pdf::CosObjectId& page : *ordered) {
    for (const pdf::CosObject& entry : annot::page_annotation_refs(d, page)) {
      const pdf::CosObjectId* ref = entry.as_reference();
      // An annotation written directly in the page's array has no object number for an object
      // reference to name, so it is passed over and uses up no key.
      if (ref == nullptr) continue;
      // Works on a copy, which set_object puts back under the same number and generation.
      // References to the annotation from its page therefore stay good.
      pdf::CosObject annotation = *pdf::get_object(d, ref->number, ref->generation);
      pdf::CosDictionary* dict = annotation.as_dictionary();
      if (dict == nullptr) continue;
      // Must be the same key that is pushed into nums below; the key moves on only there.
      pdf::dict_set(*dict, "StructParent", pdf::CosObject::integer(key));
      pdf::set_object(d, ref->number, ref->generation, std::move(annotation));
      // The object reference is how a structure element points at a whole PDF object, here the
      // annotation, and not at marked content in a page.
      pdf::CosDictionary objr;
      pdf::dict_set(objr, "Type", pdf::CosObject::name("OBJR"));
      pdf::dict_set(objr, "Obj", pdf::CosObject::reference(ref->number, ref->generation));
      pdf::CosDictionary element;
      pdf::dict_set(element, "Type", pdf::CosObject::name("StructElem"));
      pdf::dict_set(element, "S", pdf::CosObject::name("Annot"));
      pdf::dict_set(element, "P", pdf::CosObject::reference(top.number, top.generation));
      pdf::dict_set(element, "Pg", pdf::CosObject::reference(page.number, page.generation));
      pdf::dict_set(element, "K",
                    pdf::CosObject::array({pdf::CosObject::dictionary(std::move(objr))}));
      const pdf::CosObjectId id =
          pdf::add_new_object(d, pdf::CosObject::dictionary(std::move(element)));
      elements.push_back(pdf::CosObject::reference(id.number, id.generation));
      // The postfix increment stores the present key and then moves on. For an annotation the tree
      // maps the key straight to its element, not to an array as it does for a page's marked
      // content.
      nums.push_back(pdf::CosObject::integer(key++));
      nums.push_back(pdf::CosObject::reference(id.number, id.generation));
      // 200 entries are 100 pairs, the size at which a leaf is closed.
      if (nums.size() == 200) leaf();
    }
  }
  // Writes a last, shorter leaf. With 2,000 rectangles the loop has already closed 20 full leaves
  // and nothing is left; 2,050 would leave 50 pairs here.
  if (!nums.empty()) leaf();
  pdf::CosDictionary document_element;
  pdf::dict_set(document_element, "Type", pdf::CosObject::name("StructElem"));
  pdf::dict_set(document_element, "S", pdf::CosObject::name("Document"));
  pdf::dict_set(document_element, "P", pdf::CosObject::reference(root.number, root.generation));
  pdf::dict_set(document_element, "K", pdf::CosObject::array(std::move(elements)));
  pdf::set_object(d, top.number, top.generation,
                  pdf::CosObject::dictionary(std::move(document_element)));
  pdf::CosDictionary parent_tree;
  // The root of a number tree carries no Limits; those belong to the nodes below it.
  pdf::dict_set(parent_tree, "Kids", pdf::CosObject::array(std::move(leaves)));
  const pdf::CosObjectId tree =
      pdf::add_new_object(d, pdf::CosObject::dictionary(std::move(parent_tree)));
  pdf::CosDictionary tree_root;
  pdf::dict_set(tree_root, "Type", pdf::CosObject::name("StructTreeRoot"));
  pdf::dict_set(tree_root, "K",
                pdf::CosObject::array({pdf::CosObject::reference(top.number, top.generation)}));
  pdf::dict_set(tree_root, "ParentTree", pdf::CosObject::reference(tree.number, tree.generation));
  // key is now one past the highest in use, which is what this entry has to hold: 2000 after keys
  // 0 to 1999.
  pdf::dict_set(tree_root, "ParentTreeNextKey", pdf::CosObject::integer(key));
  pdf::set_object(d, root.number, root.generation,
                  pdf::CosObject::dictionary(std::move(tree_root)));
  const std::optional<pdf::CosObjectId> catalog_id = pdf::dict_get_reference(d.trailer(), "Root");
  if (!catalog_id) return std::nullopt;
  // The catalog is copied, extended and put back, so its other entries, the page tree among them,
  // are kept.
  pdf::CosObject catalog = *pdf::get_object(d, catalog_id->number, catalog_id->generation);
  if (catalog.as_dictionary() == nullptr) return std::nullopt;
  pdf::dict_set(*catalog.as_dictionary(), "StructTreeRoot",
                pdf::CosObject::reference(root.number, root.generation));
  // Marks the file as tagged. The structure tree alone doesn't declare that.
  pdf::CosDictionary mark;
  pdf::dict_set(mark, "Marked", pdf::CosObject::boolean(true));
  pdf::dict_set(*catalog.as_dictionary(), "MarkInfo", pdf::CosObject::dictionary(std::move(mark)));
  pdf::set_object(d, catalog_id->number, catalog_id->generation, std::move(catalog));
  auto saved = pdf::save_document(d, pdf::SaveOptions{});
  if (!saved) return std::nullopt;
  return std::move(*saved);
}

}  // namespace

int main() {
  if (!peer_timing::have_programs("bench-comment-edits", {"mutool"})) return 0;
  const auto folder = peer_timing::make_temporary_folder("bench-comment-edits");
  if (!folder) return 1;
  const std::string blank = bench::blank_pages_file(pages);
  std::vector<engine::EditAction> creation;
  std::vector<engine::EditAction> edits;
  // Creation and edits are built in one loop so that they agree on page and index. The pages start
  // blank, so the k-th rectangle of a page is addressed by index k.
  for (int p = 0; p < pages; ++p) {
    for (int k = 0; k < per_page; ++k) {
      creation.push_back(engine::AddComment{rectangle(p, k)});
      const auto page = static_cast<std::uint64_t>(p);
      const auto index = static_cast<std::uint64_t>(k);
      // 10 to the right and 5 down, as PDF measures y upwards.
      edits.push_back(engine::MoveComment{page, index, 10, -5});
      // Only the colour of the style is set; this action is what the bench counts as a
      // recolouring.
      annot::CommentStyle style;
      style.colour = std::array<double, 3>{0, 0.4, 1};
      edits.push_back(engine::SetLineEndings{page, index, style});
    }
  }
  // The file with the rectangles, made once.
  engine::EngineSession maker = engine::session_new();
  engine::set_scripts_off(maker, true);
  auto made_id = engine::open_for_editing(maker, "pages.pdf", std::make_shared<const pdf::ByteBuffer>(blank.begin(), blank.end()));
  // The test of made_id comes first, because the second half dereferences it.
  if (!made_id || !engine::apply_batch_with_history(maker, *made_id, engine::RunBatch("Add", creation))) {
    fmt::print(stderr, "bench-comment-edits: the rectangles could not be made\n");
    return 1;
  }
  // These bytes feed every later step: our batches, the file mutool reads and the tagged copy.
  const pdf::SharedBuffer bytes = (*engine::find_document(maker, *made_id))->committed_bytes;
  const std::filesystem::path in = *folder / "rectangles.pdf";
  std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()),
                                            static_cast<std::streamsize>(bytes->size()));
  std::string failure;
  std::size_t written = 0;
  // Times one batch on one source. Each run opens its own session from the source, so no run sees
  // the edits of an earlier one, and opening is part of the time. Results leave through failure
  // and written, because the timed function returns nothing.
  const auto time_ours = [&](const std::vector<engine::EditAction>& batch,
                             const pdf::SharedBuffer& source) {
    return peer_timing::best_of([&] {
      engine::EngineSession session = engine::session_new();
      engine::set_scripts_off(session, true);
      auto id = engine::open_for_editing(session, "rectangles.pdf", source);
      if (!id) {
        failure = "the file could not be opened";
        // Ends this run only. The text in failure stays set, and main reports it after the table.
        return;
      }
      auto applied = engine::apply_batch_with_history(session, *id, engine::RunBatch("Edit comments", batch));
      if (!applied) {
        failure = applied.error().text();
        return;
      }
      // Counts the growth over the source and not the whole size, so a batch that added nothing
      // shows as 0. The next batch overwrites it.
      written = (*engine::find_document(session, *id))->committed_bytes->size() - source->size();
    });
  };
  const double ours = time_ours(edits, bytes);
  const std::filesystem::path script = *folder / "edits.js";
  // Moves by +5 in y where our batch has -5: mutool measures y downwards from the top of the page,
  // so both go 5 units down.
  std::ofstream(script) << fmt::format(
      "var doc = new PDFDocument(scriptArgs[0]);\n"
      "for (var p = 0; p < {0}; ++p) {{\n"
      "  var page = doc.loadPage(p);\n"
      "  var annots = page.getAnnotations();\n"
      "  for (var k = 0; k < annots.length; ++k) {{\n"
      "    var a = annots[k];\n"
      "    var r = a.getRect();\n"
      "    a.setRect([r[0] + 10, r[1] + 5, r[2] + 10, r[3] + 5]);\n"
      "    a.setColor([0, 0.4, 1]);\n"
      "    a.update();\n"
      "  }}\n"
      "}}\n"
      "doc.save(scriptArgs[1], 'incremental');\n",
      pages);
  const std::filesystem::path tiny = *folder / "tiny.js";
  // Opens and saves with no edit between, so the baseline holds everything the real script does
  // except the edits.
  std::ofstream(tiny) << "var doc = new PDFDocument(scriptArgs[0]);\ndoc.save(scriptArgs[1], 'incremental');\n";
  // One output path serves all the scripts; the result of one is replaced by the next and is not
  // read back.
  const std::string out = (*folder / "out.pdf").string();
  const double mutool = peer_timing::peer_time({"mutool", "run", script.string(), in.string(), out},
                                               {"mutool", "run", tiny.string(), in.string(), out});
  // Two deletions on every page: replies may sit on any page, which the
  // run reads once for all of them.
  std::vector<engine::EditAction> deletions;
  for (int p = 0; p < pages; ++p) {
    // Index 0 is given twice for each page, 200 actions in all. The script below instead takes
    // entries 0 and 1 of a list it fetched before deleting.
    for (int k = 0; k < 2; ++k) deletions.push_back(engine::DeleteComment{static_cast<std::uint64_t>(p), 0});
  }
  const double ours_deleting = time_ours(deletions, bytes);
  // Kept aside because the tagged run below writes to the same variable.
  const std::size_t written_untagged = written;
  const std::filesystem::path deleting = *folder / "deletions.js";
  std::ofstream(deleting) << fmt::format(
      "var doc = new PDFDocument(scriptArgs[0]);\n"
      "for (var p = 0; p < {0}; ++p) {{\n"
      "  var page = doc.loadPage(p);\n"
      "  var annots = page.getAnnotations();\n"
      "  page.deleteAnnotation(annots[0]);\n"
      "  page.deleteAnnotation(annots[1]);\n"
      "}}\n"
      "doc.save(scriptArgs[1], 'incremental');\n",
      pages);
  const double mutool_deleting = peer_timing::peer_time({"mutool", "run", deleting.string(), in.string(), out},
                                                        {"mutool", "run", tiny.string(), in.string(), out});
  // Made from the file with all its rectangles, since time_ours leaves its source as it was. The
  // tagged batch thus deletes the same comments as the untagged one.
  const auto tagged_bytes = tagged_file(bytes);
  if (!tagged_bytes) {
    fmt::print(stderr, "bench-comment-edits: the tagged file could not be made\n");
    return 1;
  }
  const auto tagged = std::make_shared<const pdf::ByteBuffer>(*tagged_bytes);
  const std::filesystem::path tagged_in = *folder / "tagged.pdf";
  std::ofstream(tagged_in, std::ios::binary)
      .write(reinterpret_cast<const char*>(tagged->data()),
             static_cast<std::streamsize>(tagged->size()));
  const double ours_tagged = time_ours(deletions, tagged);
  // Its baseline opens the tagged file too, so the cost of reading the larger file is in both
  // runs.
  const double mutool_tagged =
      peer_timing::peer_time({"mutool", "run", deleting.string(), tagged_in.string(), out},
                             {"mutool", "run", tiny.string(), tagged_in.string(), out});
  // The smaller of the two growths, so 0 from either deletion batch is enough to fail the check at
  // the end.
  written = std::min(written, written_untagged);
  fmt::print("{:<36} {:>10} {:>10} {:>7}\n", "edits", "ours s", "mutool s", "ratio");
  // edits holds a move and a recolouring for each rectangle, 4,000 actions, hence the halves of
  // 2,000.
  fmt::print("{:<36} {:>10.3f} {:>10.3f} {:>7.2f}\n",
             fmt::format("{} moves, {} recolourings", edits.size() / 2, edits.size() / 2), ours, mutool,
             mutool > 0 ? ours / mutool : 0.0);
  fmt::print("{:<36} {:>10.3f} {:>10.3f} {:>7.2f}\n", fmt::format("{} deletions", deletions.size()), ours_deleting,
             mutool_deleting, mutool_deleting > 0 ? ours_deleting / mutool_deleting : 0.0);
  fmt::print("{:<36} {:>10.3f} {:>10.3f} {:>7.2f}\n",
             fmt::format("{} deletions, tagged", deletions.size()), ours_tagged, mutool_tagged,
             mutool_tagged > 0 ? ours_tagged / mutool_tagged : 0.0);
  // Done before the check, so that a failed batch also leaves no folder behind.
  std::filesystem::remove_all(*folder);
  if (!failure.empty() || written == 0) {
    fmt::print(stderr, "bench-comment-edits: {}\n", failure.empty() ? "nothing was written" : failure);
    return 1;
  }
  return 0;
}

/*
 * Turns a selection of page objects into a small piece of page content that draws those objects,
 * with the resources and bounding box it needs. Selected keys are first translated into indexes of
 * operations in the page's parsed content, held in separate sets for text, images and painted
 * paths. The writer then takes the page's operations once, in page order, keeping the graphics
 * state and the chosen drawing and dropping the rest. The names used in what it wrote decide which
 * resources go along. Indexes are the link between all these steps, so the operation list must not
 * be reordered or resized between lookup and writing.
 */
#include "content/content_operation.hpp"
#include "content/matrix.hpp"
#include "content/operands.hpp"
#include "edit/content_core.hpp"
#include "edit/drawings.hpp"
#include "edit/inline_images.hpp"
#include "edit/images.hpp"
#include "edit/page_content.hpp"
#include "edit/page_text.hpp"
#include "edit/paragraphs.hpp"
#include "edit/paste.hpp"
#include "edit/text_interpreter.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varnosta::edit {
namespace {

using content::ContentOperation;

EditError refusal(std::string_view text) { return EditError::with_message(std::string(text)); }

bool one_of(std::string_view op, std::initializer_list<std::string_view> list) {
  return std::find(list.begin(), list.end(), op) != list.end();
}

bool builds_path(std::string_view op) { return one_of(op, {"m", "l", "c", "v", "y", "h", "re"}); }
// "n" belongs here although it paints nothing: it ends the path and makes a waiting clip take
// effect, so it must reach the same branch as the real painting operators.
bool paints_path(std::string_view op) {
  return one_of(op, {"S", "s", "f", "F", "f*", "B", "B*", "b", "b*", "n"});
}
bool shows_text(std::string_view op) { return one_of(op, {"Tj", "TJ", "'", "\""}); }
bool places_text(std::string_view op) { return one_of(op, {"Td", "TD", "T*", "Tm"}); }
// The operators of the graphics and text state the copied objects are drawn
// under; the positioning of text is written for each copied operation.
bool sets_state(std::string_view op) {
  // "cm" is in the list because text matrices and paths are relative to it; dropping it would move
  // whatever is copied after it.
  return one_of(
      op, {"cm",  "w", "J", "j",  "M",  "d", "ri", "i",  "gs", "CS", "cs", "SC", "SCN", "sc",
           "scn", "G", "g", "RG", "rg", "K", "k",  "Tc", "Tw", "Tz", "TL", "Tf", "Tr",  "Ts"});
}

// Null when operand k is absent or is not a name, so callers can pass operands that may be numbers
// or dictionaries. The result points into op and must not outlive it.
const std::string* name_at(const ContentOperation& op, std::size_t k) {
  if (k >= op.operands.size()) return nullptr;
  const pdf::CosName* name = op.operands[k].as_name();
  return name != nullptr ? &name->bytes : nullptr;
}

ContentOperation bare(const ContentOperation& op) {
  ContentOperation copy = op;
  copy.start = copy.end = 0;
  return copy;
}

// The resource names the copied content uses, by resource category.
struct UsedNames {
  std::map<std::string, std::set<std::string>> names;

  // Called on the finished output, not on the page, so names used in blocks that were cut away are
  // not counted.
  void note(const ContentOperation& op) {
    const std::string& o = op.op;
    const auto add = [&](const char* category, const std::string* name) {
      if (name != nullptr) names[category].insert(*name);
    };
    if (o == "Tf") {
      add("Font", name_at(op, 0));
    } else if (o == "gs") {
      add("ExtGState", name_at(op, 0));
    } else if (o == "CS" || o == "cs") {
      const std::string* name = name_at(op, 0);
      // These four names are built into PDF and need no entry in the resources.
      if (name != nullptr && !one_of(*name, {"DeviceGray", "DeviceRGB", "DeviceCMYK", "Pattern"})) {
        add("ColorSpace", name);
      }
    } else if (o == "SCN" || o == "scn") {
      // A pattern name comes last, after any tint values: "0.5 /P1 scn" notes P1, while "1 0 0
      // scn" ends in a number and notes nothing.
      if (!op.operands.empty()) add("Pattern", name_at(op, op.operands.size() - 1));
    } else if (o == "Do") {
      add("XObject", name_at(op, 0));
    } else if (o == "BDC") {
      // The second operand may be a name or a dictionary written in place; the latter gives null
      // here and needs no resource.
      add("Properties", name_at(op, 1));
    }
  }
};

// The page's resources cut down to the names the copy uses and the
// default colour spaces; the values stay as they are, references into the
// source.
pdf::CosDictionary used_resources(const pdf::CosDocument& document,
                                  const pdf::CosDictionary& resources, const UsedNames& used) {
  // With F1 as the one font used and a page that has F1 and F2, the result has a Font dictionary
  // holding F1 alone. A category with nothing to keep is left out rather than written empty.
  pdf::CosDictionary out;
  for (const char* category :
       {"ColorSpace", "ExtGState", "Font", "Pattern", "Properties", "XObject"}) {
    pdf::SharedObject holder;
    const pdf::CosDictionary* entries =
        pdf::resolve_to_dictionary(document, resources.get(category), holder);
    if (entries == nullptr) continue;
    const auto wanted = used.names.find(category);
    pdf::CosDictionary kept;
    for (const pdf::DictEntry& entry : entries->entries()) {
      // The page's default spaces draw its device colours: they go with
      // the copy, so that it draws as it did, and a paste onto a page with
      // other defaults is refused rather than drawn in other colours.
      const bool default_space = std::string_view(category) == "ColorSpace" &&
                                 one_of(entry.key, {"DefaultGray", "DefaultRGB", "DefaultCMYK"});
      if (default_space || (wanted != used.names.end() && wanted->second.contains(entry.key))) {
        pdf::dict_set(kept, entry.key, pdf::clone_object(entry.value));
      }
    }
    if (kept.size() != 0) pdf::dict_set(out, category, pdf::CosObject::dictionary(std::move(kept)));
  }
  return out;
}

// The content that draws only the chosen operations. Saved states, text
// objects and marked content stay as the page nests them (closed at the
// end when the page leaves them open); a saved state that ends up drawing
// nothing is left out whole, and a text object is begun only where copied
// text is shown in it.
class CopyWriter {
 public:
  CopyWriter(const std::set<std::uint64_t>& shows,
             const std::map<std::uint64_t, content::Matrix>& starts,
             const std::set<std::uint64_t>& draws, const std::set<std::uint64_t>& paints)
      : shows_(shows), starts_(starts), draws_(draws), paints_(paints) {}

  void take(std::uint64_t index, const ContentOperation& op) {
    const std::string& o = op.op;
    if (builds_path(o)) {
      // A path is held back until its painting operator arrives, since the selection names a path
      // by that operator's index.
      path_.push_back(bare(op));
      return;
    }
    if (o == "W" || o == "W*") {
      // A clip takes effect at the operator that ends the path, so it waits beside the path until
      // then.
      clip_ = o;
      return;
    }
    if (paints_path(o)) {
      // A chosen drawing is painted as the page paints it (with the clip
      // it sets, if any); of the others only a clipping path is kept,
      // ended without painting.
      if (paints_.contains(index)) {
        for (ContentOperation& p : path_) out_.push_back(std::move(p));
        if (!clip_.empty()) out_.push_back(content::new_content_operation(clip_, {}));
        emit(op);
        painted();
      } else if (!clip_.empty()) {
        // The clip must survive because later chosen objects may be drawn inside it. For example,
        // an unchosen "10 10 50 50 re W f" becomes "10 10 50 50 re W n".
        for (ContentOperation& p : path_) out_.push_back(std::move(p));
        out_.push_back(content::new_content_operation(clip_, {}));
        out_.push_back(content::new_content_operation("n", {}));
      }
      path_.clear();
      clip_.clear();
      return;
    }
    // A path interrupted by another operator before being painted is dropped with its clip, so it
    // cannot leak into the next painted path.
    path_.clear();
    clip_.clear();
    if (o == "q") {
      // Remembers where this "q" will stand in the output, and the marked content depth and text
      // state before it, for the decision at the matching "Q".
      blocks_.push_back({out_.size(), false, marked_, text_});
      out_.push_back(bare(op));
    } else if (o == "Q") {
      // An unmatched "Q" is dropped, which keeps saves and restores in the output balanced.
      if (blocks_.empty()) return;
      const Block block = blocks_.back();
      blocks_.pop_back();
      // Cutting back to the start removes the "q" and all written since: if it was written at
      // position 5, the output shrinks to 5 operations. That is allowed only when depth and text
      // state are as they were at the "q"; otherwise the cut could remove an "ET" or "EMC" that
      // closes something begun before the block.
      if (!block.painted && block.marked == marked_ && block.text == text_) {
        out_.resize(block.start);
      } else {
        out_.push_back(bare(op));
        // The enclosing block now contains painting too; without this its own "Q" would cut the
        // copied object away.
        if (block.painted) painted();
      }
    } else if (o == "BT") {
      // Ends a text object that is still open, as they cannot nest. The new one stays pending, so
      // one without copied text writes no "BT".
      close_text();
      text_ = Text::Pending;
    } else if (o == "ET") {
      close_text();
    } else if (o == "BMC" || o == "BDC") {
      ++marked_;
      emit(op);
    } else if (o == "EMC") {
      // A stray "EMC" is dropped, so the depth never falls below zero.
      if (marked_ == 0) return;
      --marked_;
      emit(op);
    } else if (sets_state(o)) {
      // State set while a text object is pending is written ahead of its "BT". Font, spacing and
      // colour operators are valid there and remain in force inside the text object.
      emit(op);
    } else if (places_text(o)) {
      // Each copied text operation is placed by its own text matrix.
    } else if (shows_text(o)) {
      show(index, op);
    } else if (o == "Do" || op.inline_image) {
      // Placed and inline images share one set, as both are identified by the index of the
      // operation that draws them.
      if (!draws_.contains(index)) return;
      emit(op);
      painted();
    }
    // Everything else draws what was not chosen (shadings, other text,
    // other images) or marks nothing that the copy needs.
  }

  // To be called once, after the last take: it closes what the page left open, then moves the
  // output away. A block still open here gets its "Q" even if it drew nothing.
  std::vector<ContentOperation> finish(UsedNames& used) {
    close_text();
    while (marked_ > 0) {
      --marked_;
      out_.push_back(content::new_content_operation("EMC", {}));
    }
    while (!blocks_.empty()) {
      blocks_.pop_back();
      out_.push_back(content::new_content_operation("Q", {}));
    }
    for (const ContentOperation& op : out_) used.note(op);
    return std::move(out_);
  }

  // State, clips and marks alone leave this false, so a copy made of nothing else can be refused.
  // It remains valid after finish.
  bool drew_anything() const { return drew_; }

 private:
  // Pending means the page has begun a text object but the output has no "BT" for it yet; Open
  // means the "BT" is written and an "ET" is owed.
  enum class Text : std::uint8_t { Closed, Pending, Open };
  struct Block {
    std::size_t start = 0;
    bool painted = false;
    std::uint64_t marked = 0;
    Text text = Text::Closed;
  };

  void emit(const ContentOperation& op) { out_.push_back(bare(op)); }

  // Marks the innermost open block; each "Q" passes the mark one level outward.
  void painted() {
    drew_ = true;
    if (!blocks_.empty()) blocks_.back().painted = true;
  }

  void close_text() {
    if (text_ == Text::Open) out_.push_back(content::new_content_operation("ET", {}));
    text_ = Text::Closed;
  }

  // Writes one chosen text operation with its own position. It is skipped when it has no known
  // start, no operands, or stands outside a text object.
  void show(std::uint64_t index, const ContentOperation& op) {
    const auto start = starts_.find(index);
    if (!shows_.contains(index) || start == starts_.end() || text_ == Text::Closed ||
        op.operands.empty())
      return;
    if (text_ == Text::Pending) {
      out_.push_back(content::new_content_operation("BT", {}));
      text_ = Text::Open;
    }
    // The matrix must be absolute because the page's moves and the advance of unchosen text are
    // missing from the output. If "(A) Tj (B) Tj" has only the second chosen, B still lands after
    // the gap left by A.
    const content::Matrix& m = start->second;
    out_.push_back(content::new_content_operation(
        "Tm", {content::number_operand(m.a), content::number_operand(m.b),
               content::number_operand(m.c), content::number_operand(m.d),
               content::number_operand(m.e), content::number_operand(m.f)}));
    // This operator also sets word and character spacing, so "1 0.5 (Hi) \"" is written as "1 Tw",
    // "0.5 Tc", "(Hi) Tj".
    if (op.op == "\"" && op.operands.size() >= 3) {
      out_.push_back(content::new_content_operation("Tw", {pdf::clone_object(op.operands[0])}));
      out_.push_back(content::new_content_operation("Tc", {pdf::clone_object(op.operands[1])}));
    }
    // Both quote operators move to the next line before showing. Keeping them would shift the text
    // off the matrix just written, so the string is shown with plain "Tj".
    if (op.op == "'" || op.op == "\"") {
      out_.push_back(content::new_content_operation("Tj", {pdf::clone_object(op.operands.back())}));
    } else {
      out_.push_back(bare(op));
    }
    painted();
  }

  // These four are references: the caller's sets and map must outlive the writer.
  const std::set<std::uint64_t>& shows_;
  const std::map<std::uint64_t, content::Matrix>& starts_;
  const std::set<std::uint64_t>& draws_;
  const std::set<std::uint64_t>& paints_;
  std::vector<ContentOperation> out_;
  std::vector<ContentOperation> path_;
  std::string clip_;
  std::vector<Block> blocks_;
  std::uint64_t marked_ = 0;
  Text text_ = Text::Closed;
  bool drew_ = false;
};

// Stands in for missing resources; being static, it can be referred to for as long as needed.
const pdf::CosDictionary& empty_dictionary() {
  static const pdf::CosDictionary empty;
  return empty;
}

}  // namespace

// Any key that cannot be resolved fails the whole copy, so the caller never receives part of a
// selection.
std::expected<CopiedObjects, EditError> copy_selected_objects(
    std::shared_ptr<const pdf::CosDocument> source, std::uint64_t page_index,
    std::span<const ObjectKey> selection) {
  if (!source) return std::unexpected(refusal("there is no document to copy from"));
  if (selection.empty() || selection.size() > copy_selection_limit) {
    return std::unexpected(
        refusal(fmt::format("choose from 1 to {} objects to copy", copy_selection_limit)));
  }
  const pdf::CosDocument& document = *source;
  // The listing checks the content is whole and within the selection's
  // budgets; the copy reads the same objects it lists.
  auto listed = select_objects_together(document, page_index);
  if (!listed) return std::unexpected(std::move(listed.error()));
  // Sets collapse duplicate keys, so an object selected twice is drawn once, though both keys
  // count towards the limit.
  std::set<std::uint64_t> paragraphs, artworks, drawings, inline_images;
  std::array<double, 4> box{};
  bool first = true;
  for (const ObjectKey& key : selection) {
    if (key.kind == ObjectKind::AddedItem) {
      return std::unexpected(
          refusal("added text boxes and pictures are copied as items, not as page content"));
    }
    // Kind and index must both match: drawing 0 and inline image 0 are different objects.
    const auto found = std::find_if(listed->begin(), listed->end(), [&](const SelectableObject& o) {
      return o.kind == key.kind && o.index == key.index;
    });
    if (found == listed->end()) {
      return std::unexpected(
          refusal("a selected object no longer exists; select the objects again"));
    }
    (key.kind == ObjectKind::Text          ? paragraphs
     : key.kind == ObjectKind::Drawing     ? drawings
     : key.kind == ObjectKind::InlineImage ? inline_images
                                           : artworks)
        .insert(key.index);
    // Grows the box to cover each object: [10, 20, 50, 60] and [30, 5, 70, 40] give [10, 5, 70,
    // 60]. The first object replaces the zeroed box, which would otherwise pull the result towards
    // the origin.
    box = first ? found->box
                : std::array<double, 4>{
                      std::min(box[0], found->box[0]), std::min(box[1], found->box[1]),
                      std::max(box[2], found->box[2]), std::max(box[3], found->box[3])};
    first = false;
  }

  auto page = page_for_edit(document, page_index);
  if (!page) return std::unexpected(std::move(page.error()));
  auto parts = read_page_content(document, page->dictionary);
  if (!parts) return std::unexpected(std::move(parts.error()));

  std::set<std::uint64_t> shows;
  if (!paragraphs.empty()) {
    auto lines = page_text_blocks(document, page_index);
    if (!lines) return std::unexpected(std::move(lines.error()));
    // The selected index counts paragraphs in this grouping, so it has to group lines as the
    // listing did or a key would name other text.
    const std::vector<TextParagraph> grouped =
        group_text_runs(*lines, true, paragraph_rulings(document, page_index));
    for (const std::uint64_t index : paragraphs) {
      if (index >= grouped.size())
        return std::unexpected(refusal("a selected paragraph no longer exists"));
      for (const std::uint64_t line : grouped[index].lines) {
        if (line >= lines->size())
          return std::unexpected(refusal("a selected text line no longer exists"));
        // A paragraph leads to lines and each line to operations: lines with operations {5} and
        // {8, 9} add 5, 8 and 9.
        shows.insert((*lines)[line].operations.begin(), (*lines)[line].operations.end());
      }
    }
  }
  std::set<std::uint64_t> draws;
  if (!artworks.empty()) {
    auto placements = list_image_placements(document, page_index);
    if (!placements) return std::unexpected(std::move(placements.error()));
    for (const std::uint64_t index : artworks) {
      if (index >= placements->size())
        return std::unexpected(refusal("a selected image no longer exists"));
      draws.insert((*placements)[index].operation_index);
    }
  }

  if (!inline_images.empty()) {
    auto listed_inline = list_inline_images(document, page_index);
    if (!listed_inline) return std::unexpected(std::move(listed_inline.error()));
    for (const std::uint64_t index : inline_images) {
      if (index >= listed_inline->size())
        return std::unexpected(refusal("a selected inline image no longer exists"));
      draws.insert((*listed_inline)[index].operation_index);
    }
  }
  std::set<std::uint64_t> paints;
  if (!drawings.empty()) {
    auto scan = scan_page_drawings(document, page_index);
    if (!scan) return std::unexpected(std::move(scan.error()));
    for (const std::uint64_t index : drawings) {
      if (index >= scan->drawings.size())
        return std::unexpected(refusal("a selected drawing no longer exists"));
      // The index of the painting operator stands for the whole path, which is what the writer
      // tests when it decides whether to keep it.
      paints.insert(scan->drawings[index].paint_index);
    }
  }

  pdf::SharedObject resources_holder, properties_holder;
  const pdf::CosDictionary* resources =
      pdf::resolve_to_dictionary(document, page->dictionary.get("Resources"), resources_holder);
  if (resources == nullptr) resources = &empty_dictionary();
  const pdf::CosDictionary* properties =
      pdf::resolve_to_dictionary(document, resources->get("Properties"), properties_holder);

  // The parts are parsed as one sequence, so an operation's index runs on across part boundaries.
  const content::JoinedContent joined = read_content_parts(*parts);
  const std::vector<ContentOperation> ops =
      content::parse_content(joined.bytes, joined.part_ends).operations;

  // Where each copied text operation starts. Marked content is read as
  // plain marks here, so that replacement text does not fold the runs of
  // several operations into one.
  std::map<std::uint64_t, content::Matrix> starts;
  if (!shows.empty()) {
    // Works on a copy because the writer still needs the original marks with their properties.
    // Each replacement is one for one, which keeps indexes equal in both lists.
    std::vector<ContentOperation> plain = ops;
    for (ContentOperation& op : plain) {
      if (op.op == "BDC")
        op = content::new_content_operation("BMC", {pdf::new_name_object("Span")});
    }
    FontCache fonts;
    TextInterpreterState state = default_graphics_state();
    auto runs = interpret_page_text(document, plain, *resources, fonts, state, nullptr,
                                    properties != nullptr ? properties : &empty_dictionary());
    if (!runs) return std::unexpected(std::move(runs.error()));
    for (const TextRun& run : *runs) {
      // One operation can yield several runs; try_emplace keeps the first, whose matrix is where
      // the operation begins.
      if (shows.contains(run.operation)) starts.try_emplace(run.operation, run.text_matrix);
    }
  }

  CopyWriter writer(shows, starts, draws, paints);
  // Unchosen operations are passed in as well, since the writer needs their state, clips and
  // nesting.
  for (std::uint64_t i = 0; i < ops.size(); ++i) writer.take(i, ops[i]);
  UsedNames used;
  std::vector<ContentOperation> copied = writer.finish(used);
  if (!writer.drew_anything())
    return std::unexpected(refusal("the selected objects draw nothing that can be copied"));

  CopiedObjects out;
  out.content = std::make_shared<const pdf::ByteBuffer>(content::write_content(copied));
  out.resources = used_resources(document, *resources, used);
  out.box = box;
  // The copied resources still refer to objects in the source document, so the result shares
  // ownership of it and keeps it alive.
  out.source = std::move(source);
  return out;
}

}  // namespace varnosta::edit

/*
 * Answers questions about a PDF's objects (its catalog, the ids of its pages, the fonts a page can
 * use) over two ways of supplying them. The shared walks go through trailer() and get_object(),
 * which each view implements: one view owns a whole model document, the other converts objects of
 * an open document at first use and keeps them. Results are pointers, mostly into the view's own
 * storage, so they must not outlive the view. Since the lazy view loads during the walks, its
 * failed() tells something only after the reads are done.
 */
#include "render/inspect/document_view.hpp"
#include "render/inspect/inspection_support.hpp"

#include "pdf/document.hpp"
#include "pdf/object.hpp"
#include "pdf/page_tree_node.hpp"

#include <limits>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace varnosta::render {
namespace {

using brenvik::ModelArray;
using brenvik::ModelObjectKind;

// The deepest page tree the page walk descends, and the most ancestors a
// page's resource chain climbs.
constexpr std::uint32_t page_walk_depth_limit = 256;
constexpr std::size_t parent_chain_limit = 100;

class ModelDocumentView final : public DocumentView {
 public:
  explicit ModelDocumentView(brenvik::ModelDocument document) : document_(std::move(document)) {}
  const ModelDictionary& trailer() const override { return document_.trailer; }
  std::expected<const ModelObject*, ModelError> get_object(ObjectId id) override {
    return brenvik::model_get_object(document_.objects, id);
  }
  // Any one of the three signs is enough to call the file encrypted.
  bool is_encrypted() const override {
    return brenvik::model_is_encrypted(document_) || document_.security.has_value() ||
           document_.trailer.get("Encrypt") != nullptr;
  }

 private:
  brenvik::ModelDocument document_;
};

// One object of the lazy view: the generation the object layer records
// for its number, and the converted object (none when that failed).
struct LazyCell {
  std::uint16_t generation = 0;
  std::optional<ModelObject> object;
};

}  // namespace

const ModelDictionary* DocumentView::dictionary_of(const ModelObject* object) {
  if (object == nullptr) return nullptr;
  if (const ModelDictionary* d = object->as_dictionary()) return d;
  if (const brenvik::ModelStream* s = object->as_stream()) return &s->dictionary;
  return nullptr;
}

// The result is the argument itself when that is not a reference, and then lives only as long as
// the argument does.
std::expected<const ModelObject*, ModelError> DocumentView::resolve(const ModelObject& object) {
  const ModelObject* current = &object;
  for (std::uint32_t followed = 0; const ObjectId* id = current->as_reference(); ++followed) {
    // The count ends a chain of references that leads back to itself. With a limit of N, a chain
    // of N references still resolves and one more gives DereferenceLimit.
    if (followed >= brenvik::model_dereference_limit) {
      return std::unexpected(ModelError::simple(brenvik::ModelErrorKind::DereferenceLimit));
    }
    auto next = get_object(*id);
    if (!next) return std::unexpected(std::move(next.error()));
    current = *next;
  }
  return current;
}

std::expected<const ModelDictionary*, ModelError> DocumentView::get_dictionary(ObjectId id) {
  auto object = get_object(id);
  if (!object) return std::unexpected(std::move(object.error()));
  auto resolved = resolve(**object);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  // Only a plain dictionary passes; a stream is refused here, although dictionary_of would hand
  // out its dictionary.
  if (const ModelDictionary* d = (*resolved)->as_dictionary()) return d;
  return std::unexpected(brenvik::model_wrong_kind("Dictionary", **resolved));
}

std::expected<const ModelDictionary*, ModelError> DocumentView::catalog() {
  const ModelObject* root = trailer().get("Root");
  if (root == nullptr) return std::unexpected(ModelError::missing_key("Root"));
  // A catalog written directly into the trailer is reported as the wrong kind: Root has to be a
  // reference.
  const ObjectId* id = root->as_reference();
  if (id == nullptr) return std::unexpected(brenvik::model_wrong_kind("Reference", *root));
  return get_dictionary(*id);
}

// Walks the tree depth first with a stack of its own, so deep nesting costs no call frames. An
// unreadable catalog or a Pages entry that is not a reference gives an empty list; an unreadable
// node is left out and the walk goes on.
std::vector<ObjectId> DocumentView::page_ids() {
  std::vector<ObjectId> pages;
  auto root = catalog();
  if (!root) return pages;
  const ModelObject* pages_value = (*root)->get("Pages");
  const ObjectId* pages_id = pages_value ? pages_value->as_reference() : nullptr;
  if (pages_id == nullptr) return pages;

  struct Pending {
    ObjectId id;
    std::uint32_t depth;
  };
  std::vector<Pending> stack{{*pages_id, 0}};
  std::set<ObjectId> visited;
  // A Kids array object shared by several nodes is pushed for the first of
  // them only: the nodes after it would push the same kids again, all of
  // them visited already, and M such nodes would push M times as many.
  std::set<ObjectId> kids_arrays_read;
  while (!stack.empty()) {
    const Pending entry = stack.back();
    stack.pop_back();
    // The depth test comes first, so a node met at depth 257 is dropped without being marked and
    // can still be read when a shorter path reaches it. Marking on the way out of the stack lists
    // a page once even if Kids names it twice.
    if (entry.depth > page_walk_depth_limit || !visited.insert(entry.id).second) continue;
    auto node = get_dictionary(entry.id);
    if (!node) continue;
    const ModelObject* type = (*node)->get("Type");
    const brenvik::ModelName* type_name = type ? type->as_name() : nullptr;
    const ModelObject* kids_value = (*node)->get("Kids");
    // The rule of the renderer and the page operations; the root is a node
    // also where it is typed /Pages and has no Kids.
    const bool inner =
        (entry.depth == 0 && type_name != nullptr && type_name->bytes == "Pages") ||
        pdf::is_page_tree_inner_node(kids_value != nullptr,
                                     type_name != nullptr && type_name->bytes == "Page");
    if (!inner) {
      pages.push_back(entry.id);
      if (pages.size() == std::numeric_limits<std::uint32_t>::max()) break;
      continue;
    }
    // A root typed /Pages without Kids ends here and adds no page.
    if (kids_value == nullptr) continue;
    if (const ObjectId* kids_id = kids_value->as_reference()) {
      if (!kids_arrays_read.insert(*kids_id).second) continue;
    }
    auto kids = resolve(*kids_value);
    if (!kids) continue;
    const ModelArray* items = (*kids)->as_array();
    if (items == nullptr) continue;
    // Pushed last to first because the stack gives back its newest entry first: kids 4, 5, 6 are
    // pushed as 6, 5, 4 and read as 4, 5, 6.
    for (auto it = items->rbegin(); it != items->rend(); ++it) {
      const ObjectId* kid = it->as_reference();
      if (kid != nullptr && !visited.contains(*kid)) stack.push_back({*kid, entry.depth + 1});
    }
  }
  return pages;
}

// Climbs from the page through Parent to gather resource dictionaries, then reads the Font
// category of each. An unreadable node, a cycle or too long a chain fails the call, while a bad
// Resources, Font or single font entry is only left out.
std::expected<brenvik::ModelFontMap, ModelError> DocumentView::page_fonts(ObjectId page) {
  std::vector<const ModelDictionary*> resources;
  std::set<ObjectId> visited{page};
  ObjectId current = page;
  for (bool first = true;; first = false) {
    auto node = get_dictionary(current);
    if (!node) return std::unexpected(std::move(node.error()));
    if (const ModelObject* value = (*node)->get("Resources")) {
      if (value->as_reference() != nullptr) {
        auto resolved = resolve(*value);
        if (resolved) {
          if (const ModelDictionary* d = (*resolved)->as_dictionary()) resources.push_back(d);
        }
      } else if (first) {
        // A direct dictionary counts on the page itself only; an ancestor's Resources is taken
        // only through a reference.
        if (const ModelDictionary* d = value->as_dictionary()) resources.push_back(d);
      }
    }
    const ModelObject* parent = (*node)->get("Parent");
    const ObjectId* parent_id = parent ? parent->as_reference() : nullptr;
    if (parent_id == nullptr) break;
    if (visited.contains(*parent_id)) return std::unexpected(ModelError::cyclic_reference(*parent_id));
    // The set also holds the page, so it has 101 entries once 100 ancestors are in, and the next
    // ancestor is refused.
    if (visited.size() > parent_chain_limit) {
      return std::unexpected(ModelError::simple(brenvik::ModelErrorKind::TraversalDepthLimit));
    }
    visited.insert(*parent_id);
    current = *parent_id;
  }
  brenvik::ModelFontMap fonts;
  // Levels run from the page upward, so a page's own font is offered to the map before an
  // ancestor's font of the same name.
  for (const ModelDictionary* level : resources) {
    const ModelObject* font_value = level->get("Font");
    if (font_value == nullptr) continue;
    auto font_object = resolve(*font_value);
    if (!font_object) continue;
    const ModelDictionary* category = (*font_object)->as_dictionary();
    if (category == nullptr) continue;
    for (std::size_t i = 0; i < category->size(); ++i) {
      auto font = resolve(category->value(i));
      if (!font) continue;
      const ModelDictionary* dict = (*font)->as_dictionary();
      if (dict == nullptr) continue;
      fonts.emplace(std::string(category->key(i)), dict);
    }
  }
  return fonts;
}

std::unique_ptr<DocumentView> make_model_document_view(brenvik::ModelDocument document) {
  return std::make_unique<ModelDocumentView>(std::move(document));
}

struct LazyObjectView::State {
  using Cell = LazyCell;
  // Held by reference: the document must outlive the view and stay at its address.
  const pdf::CosDocument& document;
  ModelDictionary trailer;
  bool encrypted = false;
  // The object numbers the cross-reference data lists, and a cell per
  // number filled on first use (empty when reading or converting failed).
  std::unordered_set<std::uint32_t> listed;
  // Keyed by number alone, with the generation checked at each lookup. An unordered_map keeps its
  // elements in place when it rehashes, so pointers already handed out stay valid while later
  // lookups add cells.
  std::unordered_map<std::uint32_t, Cell> cells;
  // Stays set once a listed object could not be read or converted. Asking for a number that is not
  // listed does not set it.
  bool failed = false;
};

// Only the object numbers are gathered here; conversion waits for get_object.
LazyObjectView::LazyObjectView(const pdf::CosDocument& document, ModelDictionary trailer)
    : state_(std::make_unique<State>(State{document, std::move(trailer), document.security() != nullptr, {}, {}, false})) {
  for (std::uint32_t number : pdf::list_object_numbers(document)) state_->listed.insert(number);
}

// Defined here, where State is complete, because the unique_ptr holding it needs the full type to
// delete it.
LazyObjectView::~LazyObjectView() = default;

const ModelDictionary& LazyObjectView::trailer() const { return state_->trailer; }

bool LazyObjectView::is_encrypted() const { return state_->encrypted || state_->trailer.get("Encrypt") != nullptr; }

bool LazyObjectView::failed() const { return state_->failed; }

std::expected<const ModelObject*, ModelError> LazyObjectView::get_object(ObjectId id) {
  State& s = *state_;
  auto cell = s.cells.find(id.number);
  if (cell == s.cells.end()) {
    if (!s.listed.contains(id.number)) return std::unexpected(ModelError::missing_object(id));
    LazyCell fresh;
    fresh.generation = pdf::object_generation(s.document, id.number);
    auto loaded = pdf::get_object_by_id(s.document, id.number, fresh.generation);
    if (loaded && *loaded) {
      auto converted = model_object_from_cos(**loaded);
      if (converted) fresh.object = std::move(*converted);
    }
    // The empty cell is stored as well, so a bad object is tried once and later requests are
    // refused from the cell.
    if (!fresh.object) s.failed = true;
    cell = s.cells.emplace(id.number, std::move(fresh)).first;
  }
  // If object 7 is recorded with generation 2, a request for 7 0 fills the cell but reports a
  // missing object, and a later request for 7 2 is answered from that same cell.
  if (cell->second.generation != id.generation || !cell->second.object) {
    return std::unexpected(ModelError::missing_object(id));
  }
  return &*cell->second.object;
}

}  // namespace varnosta::render

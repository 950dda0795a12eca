#pragma once

// The document's structure tree (the tags under the catalog's
// StructTreeRoot) as the editors that remove objects see it: one bounded
// walk over its elements, the kids of an element, and the object
// references (OBJR) that name annotations. Whoever removes an annotation
// drops the references to it here, so that the tree neither dangles nor
// keeps the removed object (and what it holds) in the saved file.
#include "pdf/document.hpp"
#include "pdf/object.hpp"
#include "pdf/pdf_error.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace varnosta::pdf {

using StructureObjectSet = std::unordered_set<CosObjectId, CosObjectIdHash>;

// The most objects one walk (or a pass that follows it) loads.
inline constexpr std::size_t structure_visit_limit = 2000000;

// Why the tree was left alone: a tree too large or too deep to follow, or an
// element written in place (a direct dictionary) that would need a change;
// or the object layer's error while rewriting.
struct StructureTreeError {
  bool refused = true;
  PdfError pdf;
  static StructureTreeError refusal() { return {}; }
  static StructureTreeError from_pdf(PdfError error) { return {false, std::move(error)}; }
};
template <typename T>
using StructureResult = std::expected<T, StructureTreeError>;

// The nearest enclosing indirect element of a value met in the walk, and
// whether an element written in place between them carries a description
// (Alt, ActualText, T or E).
struct StructureParentContext {
  bool has_parent = false;
  CosObjectId parent;
  bool text = false;
};

struct StructurePageContext {
  bool has_page = false;
  CosObjectId page;
};

// The pairs of one parent tree node: a copy of its Nums (read through a
// reference too); none when it has no Nums array.
std::optional<std::vector<CosObject>> parent_tree_node_nums(const CosDocument& document,
                                                            const CosDictionary& node);

// The pairs of a number tree under `tree` (its top node, or a reference to
// it), in the order a walk from the top meets them: a node's Nums, then its
// Kids in order, each node whatever its Limits say. A key is read through
// a reference too; one that is no integer is passed over.
inline constexpr std::size_t number_tree_node_limit = 100000;
// Nodes and pairs together.
inline constexpr std::size_t number_tree_entry_limit = std::size_t{1} << 20;
inline constexpr int number_tree_depth_limit = 32;
struct NumberTreePairs {
  std::vector<std::pair<std::int64_t, CosObject>> pairs;
  // False when a node is no dictionary, its Kids or Nums no array, its Nums
  // of an odd length, or a key no integer.
  bool whole = true;
  // The walk met a node again (a loop, or a node that two nodes list) or
  // passed a limit above, and stopped there.
  bool stopped = false;
};
NumberTreePairs read_number_tree_pairs(const CosDocument& document, const CosObject& tree);

// The pairs of the parent tree held flat in one node under `parent_tree`:
// "the structure parent tree is invalid" when that is no dictionary, "the
// structure parent tree must use a direct Nums array" without Nums pairs.
std::expected<std::vector<CosObject>, std::string> read_parent_tree_nums(
    const CosDocument& document, CosObjectId parent_tree);

// The node under `parent_tree` given `nums` as its Nums, a direct array.
PdfResult<void> write_parent_tree_nums(CosDocument& document, CosObjectId parent_tree,
                                       std::vector<CosObject> nums);

// The catalog's StructTreeRoot as a dictionary, with the object that holds
// it; none without one.
std::optional<std::pair<CosDictionary, SharedObject>> structure_tree_root(const CosDocument& document);

// The kids of an element: into `holder` when K is an array (read through a
// reference or not), into the element itself otherwise, and then `holder` is
// left empty, so that a caller keeps the element alive instead.
std::vector<const CosObject*> structure_element_kids(const CosDocument& document, const CosDictionary& element,
                                                     SharedObject& holder, bool* was_array = nullptr);

// K written back: an array when it was one (possibly empty), else the one
// kid left, or no K.
void set_structure_element_kids(CosDictionary& element, std::vector<CosObject> kids, bool was_array);

// The object an OBJR kid names (the kid resolved, its Obj a reference).
std::optional<CosObjectId> object_reference_target(const CosDocument& document, const CosObject& kid);

// What a walk asks of each element it meets: whether it needs a change, and
// a flag the caller keeps with it. An element written in place that needs a
// change stops the walk with a refusal.
struct StructureElementCheck {
  bool change = false;
  bool flag = false;
};
using StructureElementChecker = std::function<StructureResult<StructureElementCheck>(
    const CosDictionary& element, const StructurePageContext& page, bool in_place)>;

// One walk from the root through K, ParentTree and IDTree, iterative and
// loading each indirect object once. With `follow_pages` each element's page
// is found (its Pg, the page of the element it sits in, or the Pg of an
// ancestor through P). The walk changes nothing.
class StructureWalk {
 public:
  enum class Order {
    // IDTree, ParentTree, then K are pushed: K is visited first.
    TreesPushedFirst,
    // K, ParentTree, then IDTree are pushed: IDTree is visited first.
    KidsPushedFirst,
  };
  struct Changed {
    CosObjectId id;
    bool flag = false;
    StructurePageContext page;
  };
  using Contexts = std::map<CosObjectId, std::vector<StructureParentContext>>;

  StructureWalk(const CosDocument& document, bool follow_pages) : document_(document), follow_pages_(follow_pages) {}

  StructureResult<void> walk(const CosDictionary& root, SharedObject root_holder, Order order,
                             const StructureElementChecker& check);

  // The indirect elements that need a change, in the order met.
  const std::vector<Changed>& changed() const { return changed_; }
  // For each object met as a reference, the contexts it was met in (those
  // with neither a parent nor a description are not kept).
  const Contexts& contexts() const { return contexts_; }
  Contexts take_contexts() { return std::move(contexts_); }

 private:
  StructureResult<std::optional<CosObjectId>> page_of_element(const CosDictionary& element);
  StructureResult<StructurePageContext> element_page(const CosDictionary& element,
                                                     const StructurePageContext& inherited);

  const CosDocument& document_;
  bool follow_pages_ = false;
  std::unordered_set<CosObjectId, CosObjectIdHash> visited_;
  Contexts contexts_;
  std::map<CosObjectId, std::optional<CosObjectId>> page_cache_;
  std::vector<Changed> changed_;
};

// Every object the tree's object references name: the annotations and
// forms it tags, some of which no page need list.
StructureResult<StructureObjectSet> structure_object_references(const CosDocument& document);

// What dropping the references to removed objects did: the number of OBJR
// kids dropped, the elements rewritten (in the order met), what each
// dropped kid named and the walk's reference contexts, for a caller that goes on to their ancestors.
struct ObjectReferenceRemoval {
  std::uint64_t dropped = 0;
  std::vector<CosObjectId> elements;
  // Each dropped reference: the object it named and the element it left.
  std::vector<std::pair<CosObjectId, CosObjectId>> named;
  StructureWalk::Contexts contexts;
};

// Drops every OBJR kid that names a removed object from its element; each
// element so rewritten passes through `also` (when given) before it is
// stored. An element written in place that holds such a kid refuses, and
// so does a tree beyond the walk's bounds; the document is then unchanged.
StructureResult<ObjectReferenceRemoval> drop_object_references(
    CosDocument& document, const StructureObjectSet& removed,
    const std::function<void(CosDictionary&)>& also = {});

// The object references naming `from` name `to` instead: an annotation
// that moved to a new object keeps its tag. The answer is how many moved.
StructureResult<std::uint64_t> retarget_object_references(CosDocument& document, CosObjectId from, CosObjectId to);

// What an editor that removed annotations (a deleted field's widgets, a
// flattened annotation) does to the tags: the OBJR kids naming them go, the
// parent tree loses the entries keyed by their StructParent that led to
// those elements, and an element left with no kids at all leaves its
// parent (and so on upward while a parent is left empty). Everything else
// in the tree stays as it was. The answer is the number of OBJR kids
// dropped.
StructureResult<std::uint64_t> untag_removed_annotations(CosDocument& document, const StructureObjectSet& removed);

// The same for a run of removals: where the tree's object references and
// the parent tree's keys sit is read at the run's second removal and kept,
// so that each removal visits only the elements and parent tree nodes that
// name what goes, and writes what the walk above would. It holds while
// nothing but these removals changes the tree; after an error it is read
// again.
class StructureReferenceIndex {
 public:
  StructureReferenceIndex();
  StructureReferenceIndex(StructureReferenceIndex&&) noexcept;
  StructureReferenceIndex& operator=(StructureReferenceIndex&&) noexcept;
  ~StructureReferenceIndex();

  StructureResult<std::uint64_t> untag_removed_annotations(CosDocument& document,
                                                           const StructureObjectSet& removed);

 private:
  struct Data;
  std::unique_ptr<Data> data_;
};

}  // namespace varnosta::pdf

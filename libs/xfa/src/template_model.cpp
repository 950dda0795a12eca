/*
 * Holds the value semantics of the form template model and builds the name indexes used to look
 * items up. TemplateItem owns one heap-allocated node of one of five kinds and copies it deeply.
 * XfaForm builds its SomNameIndexes on first request and never hands them to a copy or a moved-to
 * form, since they are keyed by list addresses. Building takes two passes over the tree: the add
 * functions register every list, then the count functions fill in the scoped sibling numbers of
 * the registered lists.
 */
#include "xfa/template_model.hpp"

#include "som_name_indexes.hpp"

namespace varnosta::xfa {

TemplateItem::TemplateItem(ContainerNode node)
    : payload_(std::make_unique<ContainerNode>(std::move(node))) {}
TemplateItem::TemplateItem(AreaNode node) : payload_(std::make_unique<AreaNode>(std::move(node))) {}
TemplateItem::TemplateItem(FieldNode node) : payload_(std::make_unique<FieldNode>(std::move(node))) {}
TemplateItem::TemplateItem(DrawNode node) : payload_(std::make_unique<DrawNode>(std::move(node))) {}
TemplateItem::TemplateItem(ExclGroupNode node)
    : payload_(std::make_unique<ExclGroupNode>(std::move(node))) {}
TemplateItem::~TemplateItem() = default;

// Copies the node itself, and with it the whole subtree. `T` is the node type behind the pointer,
// so the copy keeps the same kind.
TemplateItem::TemplateItem(const TemplateItem& other)
    : payload_(std::visit(
          [](const auto& p) -> Payload {
            using T = typename std::decay_t<decltype(p)>::element_type;
            return std::make_unique<T>(*p);
          },
          other.payload_)) {}

TemplateItem& TemplateItem::operator=(const TemplateItem& other) {
  // The copy is complete before anything is overwritten, so a throwing copy leaves this item
  // unchanged, and assigning an item from its own subtree works.
  if (this != &other) *this = TemplateItem(other);
  return *this;
}

NodeProperties& TemplateItem::properties() {
  return std::visit([](auto& p) -> NodeProperties& { return p->properties; }, payload_);
}
const NodeProperties& TemplateItem::properties() const {
  return std::visit([](const auto& p) -> const NodeProperties& { return p->properties; }, payload_);
}

bool operator==(const TemplateItem& a, const TemplateItem& b) {
  // Different kinds are never equal. The check also has to come first because std::get throws when
  // the other variant holds a different kind.
  if (a.payload_.index() != b.payload_.index()) return false;
  return std::visit(
      [&](const auto& pa) {
        using P = std::decay_t<decltype(pa)>;
        return *pa == *std::get<P>(b.payload_);
      },
      a.payload_);
}

// A std::once_flag can be neither copied nor moved, so it lives on the heap and every constructor
// makes a new one.
XfaForm::XfaForm() : once_(std::make_unique<std::once_flag>()) {}
XfaForm::XfaForm(const XfaForm& other)
    : root(other.root),
      page_number_fields(other.page_number_fields),
      embed_names(other.embed_names),
      embed_paths(other.embed_paths),
      once_(std::make_unique<std::once_flag>()) {}
XfaForm& XfaForm::operator=(const XfaForm& other) {
  if (this != &other) *this = XfaForm(other);
  return *this;
}
// The indexes are keyed by the addresses of the item lists, which a move of
// the root changes: a moved form starts with an empty slot too.
XfaForm::XfaForm(XfaForm&& other) noexcept
    : root(std::move(other.root)),
      page_number_fields(std::move(other.page_number_fields)),
      embed_names(std::move(other.embed_names)),
      embed_paths(std::move(other.embed_paths)),
      once_(std::make_unique<std::once_flag>()) {}
XfaForm& XfaForm::operator=(XfaForm&& other) noexcept {
  root = std::move(other.root);
  page_number_fields = std::move(other.page_number_fields);
  embed_names = std::move(other.embed_names);
  embed_paths = std::move(other.embed_paths);
  // The old flag may have fired already. A fresh flag together with the empty slot makes the next
  // som_name_indexes call build from the new root.
  once_ = std::make_unique<std::once_flag>();
  indexes_.reset();
  return *this;
}
// Defined here because destroying `indexes_` needs the complete SomNameIndexes type, which
// template_model.hpp cannot include without a cycle.
XfaForm::~XfaForm() = default;

const SomNameIndexes& XfaForm::som_name_indexes() const {
  if (!once_) once_ = std::make_unique<std::once_flag>();  // a moved-from form
  // Built once; later calls return the same object. The indexes hold addresses of lists and views
  // of names inside `root`, so the tree must not change after the first call.
  std::call_once(*once_, [this] { indexes_ = std::make_unique<SomNameIndexes>(root); });
  return *indexes_;
}

// For items a, unnamed subform, a, this gives by_name["a"] = {0, 2} and unnamed_containers = {1}.
// Unnamed items of other kinds appear in neither. `scoped` stays empty here and is filled by
// count_list.
ListNameIndex SomNameIndexes::build(const std::vector<TemplateItem>& list) {
  ListNameIndex index;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto& name = list[i].name();
    if (name) {
      index.by_name[*name].push_back(i);
    } else if (list[i].kind() == TemplateItemKind::Subform || list[i].kind() == TemplateItemKind::Area) {
      index.unnamed_containers.push_back(i);
    }
  }
  return index;
}

SomNameIndexes::SomNameIndexes(const ContainerNode& root) {
  // Registration has to come first: count_list ignores a list that is not yet in `lists_`.
  add_container(root, 0);
  ScopeCounts counts(0, base::SipHasher{base::random_sip_key()});
  count_container(root, counts, 0);
}

// Page areas held by `root` itself are not looked at. The starting depths match those the other
// constructor reaches for the same lists.
SomNameIndexes::SomNameIndexes(const ContainerNode& root, const std::vector<PageArea>& page_areas) {
  add(root.children, 1);
  for (const PageArea& page : page_areas) add(page.children, 1);
  ScopeCounts counts(0, base::SipHasher{base::random_sip_key()});
  count_page_areas(page_areas, counts, 0);
  count_list(root.children, counts, 1);
}

// Page areas come first, as the page set opens the root's content; a named
// page area is its own scope, an unnamed one shares its container's.
void SomNameIndexes::count_container(const ContainerNode& node, ScopeCounts& counts, std::uint32_t depth) {
  if (depth > 80) return;
  if (node.page_areas) count_page_areas(*node.page_areas, counts, depth);
  count_list(node.children, counts, depth + 1);
}

void SomNameIndexes::count_page_areas(const std::vector<PageArea>& pages, ScopeCounts& counts, std::uint32_t depth) {
  for (const PageArea& page : pages) {
    if (page.name) {
      // A new counter map restarts numbering at 0 inside the page area and leaves the surrounding
      // counts as they were.
      ScopeCounts own(0, base::SipHasher{base::random_sip_key()});
      count_list(page.children, own, depth + 1);
    } else {
      count_list(page.children, counts, depth + 1);
    }
  }
}

void SomNameIndexes::count_list(const std::vector<TemplateItem>& list, ScopeCounts& counts, std::uint32_t depth) {
  const auto found = lists_.find(&list);
  // A filled `scoped` marks a list as done, so it is never counted twice. The depth bound is the
  // one used by add.
  if (depth > 80 || found == lists_.end() || !found->second.scoped.empty()) return;
  ListNameIndex& index = found->second;
  index.scoped.assign(list.size(), 0);
  for (std::size_t i = 0; i < list.size(); ++i) {
    const TemplateItem& item = list[i];
    const auto& name = item.name();
    if (name) {
      // Post-increment gives the number of earlier namesakes. For a, an unnamed subform holding a,
      // then a, the three get 0, 1 and 2, because the unnamed subform passes the same `counts` on.
      index.scoped[i] = counts[*name]++;
    } else if (item.kind() == TemplateItemKind::Field) {
      index.scoped[i] = counts["field"]++;
    }
    if (const ContainerNode* c = item.subform()) {
      // A named subform was itself counted in the outer scope above; only its contents start a
      // scope of their own.
      if (name) {
        ScopeCounts own(0, base::SipHasher{base::random_sip_key()});
        count_container(*c, own, depth);
      } else {
        count_container(*c, counts, depth);
      }
    } else if (const AreaNode* a = item.area()) {
      if (name) {
        ScopeCounts own(0, base::SipHasher{base::random_sip_key()});
        count_list(a->children, own, depth + 1);
      } else {
        count_list(a->children, counts, depth + 1);
      }
    }
  }
}

const ListNameIndex* SomNameIndexes::find(const std::vector<TemplateItem>* list) const {
  const auto it = lists_.find(list);
  return it != lists_.end() ? &it->second : nullptr;
}

void SomNameIndexes::add_container(const ContainerNode& node, std::uint32_t depth) {
  add(node.children, depth + 1);
  if (node.page_areas) {
    for (const PageArea& page : *node.page_areas) add(page.children, depth + 1);
  }
}

void SomNameIndexes::add(const std::vector<TemplateItem>& list, std::uint32_t depth) {
  // The list's address is the key, so the tree must already be in its final place when the indexes
  // are built.
  if (depth > 80 || lists_.contains(&list)) return;
  lists_.emplace(&list, build(list));
  for (const TemplateItem& item : list) {
    if (const ContainerNode* c = item.subform()) add_container(*c, depth);
    if (const AreaNode* a = item.area()) add(a->children, depth + 1);
  }
}

}  // namespace varnosta::xfa

/*
 * Gathers the resource names that content operations use, then drops the entries of a resource
 * dictionary that none of them names. record_resource_use fills a ResourceUsage one operation at a
 * time, merge_resource_usage unites several, and prune_resources compares the result with a
 * dictionary in memory. The pruned dictionary reaches the document only through
 * store_object_resources or store_form_resources. ContentUsages remembers usages by a keyed digest
 * of the content bytes.
 */
#include "base/siphash.hpp"
#include "cos_helpers.hpp"
#include "redact/cleanup.hpp"

namespace varnosta::redact {

using pdf::CosDictionary;
using pdf::CosObject;

// A default-constructed hasher draws its own random key, so hashes from two such hashers can't be
// compared; a copy keeps the key and agrees with its source.
NameHash::NameHash() {
  const base::SipKey key = base::random_sip_key();
  k0_ = key.k0;
  k1_ = key.k1;
}

std::size_t NameHash::operator()(std::string_view bytes) const noexcept {
  return base::SipHasher{base::SipKey{k0_, k1_}}(bytes);
}

std::size_t VisitKeyHash::operator()(const VisitKey& key) const noexcept {
  std::size_t h = ids(key.stream);
  // The product is taken before the xor. The + 1 keeps a font that hashes to 0 apart from no font.
  h = h * 1000003u ^ (key.font ? ids(*key.font) + 1 : 0);
  h = h * 1000003u ^ ids(key.owner);
  return h;
}

ResourceUsage new_resource_usage() { return ResourceUsage{}; }

// The index must follow the order of resource_kinds, because prune_resources pairs
// resource_kinds[k] with set k. Any index above 5 gives properties.
NameSet& usage_set(ResourceUsage& usage, std::size_t kind) {
  switch (kind) {
    case 0: return usage.xobject;
    case 1: return usage.color_space;
    case 2: return usage.pattern;
    case 3: return usage.shading;
    case 4: return usage.ext_gstate;
    case 5: return usage.font;
    default: return usage.properties;
  }
}

const NameSet& usage_set(const ResourceUsage& usage, std::size_t kind) {
  // The cast is sound because the other overload only selects a member and writes nothing.
  return usage_set(const_cast<ResourceUsage&>(usage), kind);
}

CosDictionary resource_subdictionary(const pdf::CosDocument& document,
                                     const CosDictionary& resources, std::string_view kind) {
  return detail::read_resolved_dict_entry(document, resources, kind);
}

void record_resource_use(const content::ContentOperation& operation, ResourceUsage& usage) {
  if (operation.inline_image) {
    // A colour space that is not a direct name, such as an array, records nothing.
    if (const CosObject* cs = operation.inline_image->entries.get("CS")) {
      if (const auto* name = cs->as_name()) usage.color_space.insert(name->bytes);
    }
    return;
  }
  const auto& o = operation.op;
  const auto& v = operation.operands;
  // Null when there are no operands or the last is not a name, so "1 0 0 scn" records nothing
  // while "0.5 /P1 scn" records P1.
  auto last_name = [&]() -> const std::string* {
    if (v.empty()) return nullptr;
    const auto* n = v.back().as_name();
    return n != nullptr ? &n->bytes : nullptr;
  };
  NameSet* target = nullptr;
  const std::string* name = nullptr;
  if (o == "BDC" || o == "DP") {
    target = &usage.properties;
    // "/Span /MC0 BDC" records MC0, not the tag; a property list written inline is no name and is
    // skipped.
    name = last_name();
  } else if (o == "SCN" || o == "scn") {
    target = &usage.pattern;
    name = last_name();
  } else if (o == "CS" || o == "cs") {
    target = &usage.color_space;
    name = last_name();
  } else if (o == "Do") {
    target = &usage.xobject;
    name = last_name();
  } else if (o == "Tf") {
    target = &usage.font;
    // The font name stands before the size, as in "/F1 12 Tf". The size check also keeps the
    // subtraction from wrapping.
    if (v.size() >= 2) {
      if (const auto* n = v[v.size() - 2].as_name()) name = &n->bytes;
    }
  } else if (o == "gs") {
    target = &usage.ext_gstate;
    name = last_name();
  } else if (o == "sh") {
    target = &usage.shading;
    name = last_name();
  }
  if (target != nullptr && name != nullptr) target->insert(*name);
}

void merge_resource_usage(ResourceUsage& target, const ResourceUsage& source) {
  for (std::size_t k = 0; k < resource_kinds.size(); ++k) {
    NameSet& t = usage_set(target, k);
    for (const auto& name : usage_set(source, k)) t.insert(name);
  }
}

void extend_name_set(NameSet& set, std::initializer_list<std::string_view> names) {
  for (std::string_view n : names) set.emplace(n);
}

ContentUsages::ContentUsages() {
  const base::SipKey key = base::random_sip_key();
  k0_ = key.k0;
  k1_ = key.k1;
}

// The digest depends on this object's random key, so a Key is meaningful only to the ContentUsages
// that made it.
ContentUsages::Key ContentUsages::key_of(std::span<const std::uint8_t> bytes) const {
  const base::SipHash128 digest = base::siphash13_128(base::SipKey{k0_, k1_}, bytes);
  return Key{bytes.size(), digest.lo, digest.hi};
}

// Null means nothing is stored for the key; a pointer to an empty optional means the content was
// stored without a usage.
const std::optional<ResourceUsage>* ContentUsages::find(const Key& key) const {
  const auto found = usages_.find(key);
  return found != usages_.end() ? &found->second : nullptr;
}

void ContentUsages::add(const Key& key, const std::optional<ResourceUsage>& usage) {
  if (usage) {
    std::size_t names = 0;
    for (std::size_t k = 0; k < resource_kinds.size(); ++k) names += usage_set(*usage, k).size();
    // The limit counts names over all kinds together. A larger usage is not stored, so find keeps
    // returning null for it.
    if (names > kept_names_limit) return;
  }
  // An existing entry wins; adding the same key again changes nothing.
  usages_.try_emplace(key, usage);
}

void ContentUsages::record_page_keys(const pdf::CosDocument& document,
                                     std::map<pdf::CosObjectId, PageKey> keys) {
  // The document and its page keys are replaced together, so the keys always belong to the held
  // document.
  page_key_document_.emplace(document);
  page_keys_ = std::move(keys);
}

const pdf::CosDocument* ContentUsages::page_key_document() const {
  return page_key_document_ ? &*page_key_document_ : nullptr;
}

const ContentUsages::PageKey* ContentUsages::page_key(const pdf::CosObjectId& page) const {
  const auto found = page_keys_.find(page);
  return found != page_keys_.end() ? &found->second : nullptr;
}

bool prune_resources(const pdf::CosDocument& document, CosDictionary& resources,
                     const ResourceUsage& usage) {
  bool changed = false;
  for (std::size_t k = 0; k < resource_kinds.size(); ++k) {
    const std::string_view kind = resource_kinds[k];
    if (resources.get(kind) == nullptr) continue;
    CosDictionary sub = resource_subdictionary(document, resources, kind);
    const NameSet& used = usage_set(usage, k);
    // Keys are collected first because removing entries during the walk would disturb the
    // iteration.
    std::vector<std::string> unused;
    for (const auto& entry : sub.entries()) {
      if (!used.contains(entry.key)) unused.push_back(entry.key);
    }
    if (unused.empty()) continue;
    for (const auto& key : unused) pdf::dict_remove(sub, key);
    if (sub.empty()) {
      // With fonts F1 and F2 and only F1 used, F2 goes; with neither used, the whole kind goes.
      pdf::dict_remove(resources, kind);
    } else {
      pdf::dict_set(resources, std::string(kind), CosObject::dictionary(std::move(sub)));
    }
    changed = true;
  }
  return changed;
}

namespace {

pdf::PdfResult<void> store_resources(pdf::CosDocument& document, pdf::CosObjectId id,
                                     CosDictionary resources, bool keep_empty) {
  pdf::SharedObject current = pdf::get_object(document, id.number, id.generation);
  // Edits are made on a copy, and the document changes only when replace_object takes it.
  CosObject copy = current ? *current : CosObject{};
  CosDictionary* dict = copy.as_dictionary();
  if (dict == nullptr) {
    if (auto* stream = copy.as_stream()) dict = &stream->dict;
  }
  if (dict == nullptr) return std::unexpected(pdf::PdfError::not_a_dictionary(id));
  if (resources.empty() && !keep_empty) {
    pdf::dict_remove(*dict, "Resources");
  } else {
    pdf::dict_set(*dict, "Resources", CosObject::dictionary(std::move(resources)));
  }
  return pdf::replace_object(document, id.number, id.generation, std::move(copy));
}

}  // namespace

pdf::PdfResult<void> store_object_resources(pdf::CosDocument& document, pdf::CosObjectId id,
                                            CosDictionary resources) {
  return store_resources(document, id, std::move(resources), false);
}

// An empty dictionary is kept here, since PDF readers may look a form's names up in the page's
// resources when it has none of its own.
pdf::PdfResult<void> store_form_resources(pdf::CosDocument& document, pdf::CosObjectId id,
                                          CosDictionary resources) {
  return store_resources(document, id, std::move(resources), true);
}

}  // namespace varnosta::redact

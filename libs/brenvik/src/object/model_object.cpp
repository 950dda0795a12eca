#include "brenvik/model_object.hpp"

#include "brenvik/model_filters.hpp"
#include "object/hash_key.hpp"

#include <array>
#include <bit>
#include <cmath>

namespace brenvik {

namespace {

// Dictionaries of at least this many entries get a hash index.
constexpr std::size_t index_threshold = 16;

}  // namespace

// Dictionaries ------------------------------------------------------------

ModelDictionary::ModelDictionary() = default;
ModelDictionary::ModelDictionary(const ModelDictionary&) = default;
ModelDictionary::ModelDictionary(ModelDictionary&&) noexcept = default;
ModelDictionary& ModelDictionary::operator=(const ModelDictionary&) = default;
ModelDictionary& ModelDictionary::operator=(ModelDictionary&&) noexcept = default;
ModelDictionary::~ModelDictionary() = default;

const ModelObject& ModelDictionary::value(std::size_t i) const { return values_[i]; }
ModelObject& ModelDictionary::value(std::size_t i) { return values_[i]; }

std::optional<std::size_t> ModelDictionary::find(std::string_view key) const {
  if (index_.empty()) {
    for (std::size_t i = 0; i < keys_.size(); ++i) {
      if (keys_[i] == key) return i;
    }
    return std::nullopt;
  }
  const std::size_t mask = index_.size() - 1;
  for (std::size_t slot = model_hash_bytes(key) & mask;; slot = (slot + 1) & mask) {
    const std::uint32_t entry = index_[slot];
    if (entry == 0) return std::nullopt;
    if (keys_[entry - 1] == key) return entry - 1;
  }
}

const ModelObject* ModelDictionary::get(std::string_view key) const {
  const auto i = find(key);
  return i ? &values_[*i] : nullptr;
}

ModelObject* ModelDictionary::get(std::string_view key) {
  const auto i = find(key);
  return i ? &values_[*i] : nullptr;
}

void ModelDictionary::set(std::string_view key, ModelObject value) {
  if (const auto i = find(key)) {
    values_[*i] = std::move(value);
    return;
  }
  keys_.emplace_back(key);
  values_.push_back(std::move(value));
  if (keys_.size() < index_threshold) return;
  // Keep the table at most half full.
  if (index_.size() < keys_.size() * 2) {
    rebuild_index();
  } else {
    index_position(keys_.size() - 1);
  }
}

bool ModelDictionary::remove(std::string_view key) {
  const auto i = find(key);
  if (!i) return false;
  keys_.erase(keys_.begin() + static_cast<std::ptrdiff_t>(*i));
  values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(*i));
  if (keys_.size() < index_threshold) {
    index_.clear();
  } else {
    rebuild_index();
  }
  return true;
}

void ModelDictionary::index_position(std::size_t position) {
  const std::size_t mask = index_.size() - 1;
  std::size_t slot = model_hash_bytes(keys_[position]) & mask;
  while (index_[slot] != 0) slot = (slot + 1) & mask;
  index_[slot] = static_cast<std::uint32_t>(position + 1);
}

void ModelDictionary::rebuild_index() {
  index_.assign(std::bit_ceil(keys_.size() * 4), 0);
  for (std::size_t i = 0; i < keys_.size(); ++i) index_position(i);
}

bool operator==(const ModelDictionary& a, const ModelDictionary& b) {
  return a.keys_ == b.keys_ && a.values_ == b.values_;
}

// Kinds -------------------------------------------------------------------

std::string_view object_kind_name(ModelObjectKind kind) {
  static constexpr std::array<std::string_view, 10> names = {
      "Null", "Boolean", "Integer", "Real", "Name", "String", "Array", "Dictionary", "Stream",
      "Reference"};
  return names[static_cast<std::size_t>(kind)];
}

std::string_view object_variant_name(const ModelObject& object) {
  return object_kind_name(object.kind());
}

ModelError model_wrong_kind(std::string_view expected, const ModelObject& found) {
  return ModelError::wrong_kind(expected, object_variant_name(found));
}

std::expected<float, ModelError> model_as_float(const ModelObject& object) {
  if (const auto* i = object.as_integer()) return static_cast<float>(*i);
  if (const auto* r = object.as_real()) return *r;
  return std::unexpected(model_wrong_kind("Integer or Real", object));
}

std::expected<std::int64_t, ModelError> model_as_integer(const ModelObject& object) {
  if (const auto* i = object.as_integer()) return *i;
  return std::unexpected(model_wrong_kind("Integer", object));
}

std::expected<std::string_view, ModelError> model_as_name(const ModelObject& object) {
  if (const auto* n = object.as_name()) return std::string_view(n->bytes);
  return std::unexpected(model_wrong_kind("Name", object));
}

std::expected<const ModelDictionary*, ModelError> model_as_dictionary(const ModelObject& object) {
  if (const auto* d = object.as_dictionary()) return d;
  return std::unexpected(model_wrong_kind("Dictionary", object));
}

std::expected<const ModelStream*, ModelError> model_as_stream(const ModelObject& object) {
  if (const auto* s = object.as_stream()) return s;
  return std::unexpected(model_wrong_kind("Stream", object));
}

// Dictionary helpers --------------------------------------------------------

std::optional<std::size_t> model_dict_find(const ModelDictionary& d, std::string_view key) {
  return d.find(key);
}

std::expected<const ModelObject*, ModelError> model_dict_get(const ModelDictionary& d,
                                                             std::string_view key) {
  if (const ModelObject* v = d.get(key)) return v;
  return std::unexpected(ModelError::missing_key(key));
}

void model_dict_set(ModelDictionary& d, std::string_view key, ModelObject value) {
  d.set(key, std::move(value));
}

std::expected<std::string_view, ModelError> model_dict_type_name(const ModelDictionary& d) {
  if (const ModelObject* type = d.get("Type")) {
    if (const auto* name = type->as_name()) return std::string_view(name->bytes);
  }
  auto linearized = model_dict_get(d, "Linearized");
  if (!linearized) return std::unexpected(std::move(linearized.error()));
  return std::string_view("Linearized");
}

bool model_dict_has_type(const ModelDictionary& d, std::string_view type) {
  const ModelObject* value = d.get("Type");
  const auto* name = value ? value->as_name() : nullptr;
  return name && name->bytes == type;
}

// References ----------------------------------------------------------------

std::expected<Dereferenced, ModelError> model_dereference(const ModelObjectMap& objects,
                                                          const ModelObject& object) {
  const ObjectId* reference = object.as_reference();
  if (!reference) return Dereferenced{std::nullopt, &object};
  ObjectId id = *reference;
  for (std::uint32_t lookups = 1;; ++lookups) {
    const auto it = objects.find(id);
    if (it == objects.end()) return std::unexpected(ModelError::missing_object(id));
    if (lookups > model_dereference_limit) {
      return std::unexpected(ModelError::simple(ModelErrorKind::DereferenceLimit));
    }
    const ObjectId* next = it->second.as_reference();
    if (!next) return Dereferenced{id, &it->second};
    id = *next;
  }
}

std::expected<const ModelObject*, ModelError> model_get_object(const ModelObjectMap& objects,
                                                               ObjectId id) {
  const auto it = objects.find(id);
  if (it == objects.end()) return std::unexpected(ModelError::missing_object(id));
  auto resolved = model_dereference(objects, it->second);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  return resolved->object;
}

std::expected<const ModelDictionary*, ModelError> model_get_dictionary(
    const ModelObjectMap& objects, ObjectId id) {
  auto object = model_get_object(objects, id);
  if (!object) return std::unexpected(std::move(object.error()));
  return model_as_dictionary(**object);
}

// Streams -------------------------------------------------------------------

ModelStream model_stream_new(ModelDictionary dictionary, ModelBytes content) {
  ModelStream stream;
  stream.dictionary = std::move(dictionary);
  model_stream_set_content(stream, std::move(content));
  return stream;
}

void model_stream_set_content(ModelStream& stream, ModelBytes content) {
  stream.dictionary.set("Length", ModelObject::integer(static_cast<std::int64_t>(content.size())));
  stream.content = std::move(content);
  stream.content_start.reset();
}

std::expected<std::vector<std::string>, ModelError> model_stream_filters(const ModelStream& stream) {
  auto filter = model_dict_get(stream.dictionary, "Filter");
  if (!filter) return std::unexpected(std::move(filter.error()));
  const ModelObject& value = **filter;
  if (const auto* name = value.as_name()) return std::vector<std::string>{name->bytes};
  const auto* items = value.as_array();
  if (!items) return std::unexpected(model_wrong_kind("Name or Array", value));
  std::vector<std::string> names;
  names.reserve(items->size());
  for (const ModelObject& item : *items) {
    const auto* name = item.as_name();
    if (!name) return std::unexpected(model_wrong_kind("Name", item));
    names.push_back(name->bytes);
  }
  return names;
}

std::expected<ModelBytes, ModelError> model_stream_content(const ModelStream& stream) {
  const auto filters = model_stream_filters(stream);
  if (!filters || filters->empty()) return stream.content;
  return model_decode_stream(stream, std::nullopt);
}

std::expected<ModelBytes, ModelError> model_stream_content_limited(const ModelStream& stream,
                                                                   std::uint64_t limit) {
  const auto filters = model_stream_filters(stream);
  if (filters && !filters->empty()) return model_decode_stream(stream, limit);
  if (stream.content.size() > limit) return std::unexpected(ModelError::output_limit(limit));
  return stream.content;
}

// Page helpers --------------------------------------------------------------

std::expected<void, ModelError> model_page_resources(const ModelDictionary& node,
                                                     std::vector<ObjectId>& out,
                                                     const ModelObjectMap& objects,
                                                     ObjectIdSet& visited) {
  const ModelDictionary* current = &node;
  for (;;) {
    if (const ModelObject* resources = current->get("Resources")) {
      if (const ObjectId* id = resources->as_reference()) out.push_back(*id);
    }
    const ModelObject* parent = current->get("Parent");
    const ObjectId* parent_id = parent ? parent->as_reference() : nullptr;
    if (!parent_id) return {};
    if (model_id_set_contains(visited, *parent_id)) {
      return std::unexpected(ModelError::cyclic_reference(*parent_id));
    }
    if (visited.size() >= model_page_tree_depth_limit) {
      return std::unexpected(ModelError::simple(ModelErrorKind::TraversalDepthLimit));
    }
    model_id_set_insert(visited, *parent_id);
    auto next = model_get_dictionary(objects, *parent_id);
    if (!next) return std::unexpected(std::move(next.error()));
    current = *next;
  }
}

void model_page_fonts(const ModelDictionary& resources, ModelFontMap& out,
                      const ModelObjectMap& objects) {
  const ModelObject* font = resources.get("Font");
  if (!font) return;
  const ModelDictionary* fonts = nullptr;
  if (const ObjectId* id = font->as_reference()) {
    auto fetched = model_get_dictionary(objects, *id);
    if (!fetched) return;
    fonts = *fetched;
  } else {
    fonts = font->as_dictionary();
  }
  if (!fonts) return;
  for (std::size_t i = 0; i < fonts->size(); ++i) {
    const ModelObject& value = fonts->value(i);
    const ModelDictionary* dictionary = nullptr;
    if (const ObjectId* id = value.as_reference()) {
      auto fetched = model_get_dictionary(objects, *id);
      if (!fetched) continue;
      dictionary = *fetched;
    } else {
      dictionary = value.as_dictionary();
    }
    if (!dictionary) continue;
    const std::string_view name = fonts->key(i);
    if (out.find(name) != out.end()) continue;
    out.emplace(std::string(name), dictionary);
  }
}

}  // namespace brenvik

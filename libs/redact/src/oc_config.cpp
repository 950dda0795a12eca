// The optional-content properties rewritten without the hidden groups that
// no remaining content uses: the group list, the default configuration and
// every alternate one, down to the nested presentation order and the usage
// applications.
#include "redact/hidden_info.hpp"

#include <unordered_map>

namespace varnosta::redact {

namespace {

using pdf::CosArray;
using pdf::CosDictionary;
using pdf::CosObject;
using pdf::CosObjectId;

// Depth counts array nesting from 0 at the value handed in, so levels 0 to 64 are processed and
// reaching 65 fails the whole rewrite instead of leaving part of the tree unfiltered.
constexpr std::uint64_t oc_depth_limit = 65;

RedactionError too_deep() { return RedactionError::with_kind(RedactionErrorKind::NestingTooDeep); }

// One rewrite: the groups, and the objects reached through references
// (true: kept, also while being rewritten; false: emptied and dropped).
struct OcRewrite {
  // Changed in place: objects reached through references are replaced here while the rewrite is
  // still running.
  pdf::CosDocument& document;
  const ObjectIdSet& hidden;
  const ObjectIdSet& used;
  // One map serves the default configuration, the alternate ones and their usage applications, so
  // an object shared between them is rewritten once and later references follow the first verdict.
  std::unordered_map<CosObjectId, bool, pdf::CosObjectIdHash> visited;

  // A hidden group that remaining content still uses is not removable and keeps its place in every
  // list.
  bool removable(const CosObjectId& id) const { return hidden.contains(id) && !used.contains(id); }

  // The object keeps its number and generation, so references to it from elsewhere in the document
  // stay valid.
  std::expected<void, RedactionError> store(const CosObjectId& id, CosObject value) {
    if (auto r = pdf::replace_object(document, id.number, id.generation, std::move(value)); !r) {
      return std::unexpected(RedactionError::from_pdf(r.error()));
    }
    return {};
  }

  // Returns a value of its own, which callers keep as the "before" state to compare against. An
  // object that cannot be loaded becomes a default CosObject.
  CosObject resolved(const CosObjectId& id) {
    pdf::SharedObject loaded = pdf::get_object(document, id.number, id.generation);
    return loaded ? *loaded : CosObject{};
  }

  using Maybe = std::expected<std::optional<CosObject>, RedactionError>;

  // There are three outcomes: an error, an empty optional telling the caller to drop the element,
  // or the value to keep. A kept reference comes back unchanged, because the filtering happens in
  // the object it points to.
  Maybe filter_value(const CosObject& value, std::uint64_t depth) {
    if (depth >= oc_depth_limit) return std::unexpected(too_deep());
    const CosObjectId* ref = value.as_reference();
    if (ref == nullptr) return filter_array(value, depth);
    // Tested before the visited lookup, so removable groups never get an entry in the map.
    if (removable(*ref)) return std::optional<CosObject>();
    if (auto it = visited.find(*ref); it != visited.end()) {
      return it->second ? std::optional<CosObject>(value) : std::optional<CosObject>();
    }
    // Set before descending: an array that leads back to itself finds this entry and stops there,
    // with the inner reference kept.
    visited[*ref] = true;
    const CosObject target = resolved(*ref);
    // Following a reference does not add to the depth; only stepping into an array's elements
    // does.
    auto filtered = filter_array(target, depth);
    if (!filtered) return filtered;
    // The target ended up with nothing worth listing, so this reference goes, and the false entry
    // makes later references to the same object go too.
    if (!*filtered) {
      visited[*ref] = false;
      return std::optional<CosObject>();
    }
    // Objects that lost nothing are not written back.
    if (!(**filtered == target)) {
      if (auto r = store(*ref, std::move(**filtered)); !r) return std::unexpected(r.error());
    }
    return std::optional<CosObject>(value);
  }

  // Anything that is not an array, such as a label string, a name or a group dictionary, passes
  // through untouched.
  Maybe filter_array(const CosObject& value, std::uint64_t depth) {
    const CosArray* array = value.as_array();
    if (array == nullptr) return std::optional<CosObject>(value);
    CosArray kept;
    // Remembers whether the array held more than labels before filtering, which separates an array
    // emptied by the rewrite from one that was only labels to begin with.
    bool had_non_string = false;
    for (const CosObject& element : *array) {
      if (element.as_string() == nullptr) had_non_string = true;
      auto filtered = filter_value(element, depth + 1);
      if (!filtered) return filtered;
      if (*filtered) kept.push_back(std::move(**filtered));
    }
    // A nested array left with labels alone, or with nothing, is dropped. With group 11 removable,
    // [10 0 R [(Maps) 11 0 R]] first reduces the inner array to [(Maps)], which is dropped, giving
    // [10 0 R]. A nested [(Note)] had no other element and stays. The outermost array, at depth 0,
    // is returned even when empty.
    if (depth > 0 && had_non_string &&
        std::all_of(kept.begin(), kept.end(), [](const CosObject& e) { return e.as_string() != nullptr; })) {
      return std::optional<CosObject>();
    }
    return std::optional<CosObject>(CosObject::array(std::move(kept)));
  }

  // An empty optional means the entry should be dropped: it is no dictionary, or its OCGs list has
  // no groups left. An entry without OCGs is kept as it is.
  std::expected<std::optional<CosDictionary>, RedactionError> usage_application(const CosObject& value) {
    const CosDictionary* d = value.dictionary_or_stream_dict();
    if (d == nullptr) return std::optional<CosDictionary>();
    CosDictionary copy = *d;
    const CosObject* ocgs = copy.get("OCGs");
    if (ocgs == nullptr) return std::optional<CosDictionary>(std::move(copy));
    auto filtered = filter_value(*ocgs, 0);
    if (!filtered) return std::unexpected(filtered.error());
    if (!*filtered) return std::optional<CosDictionary>();
    // The filtered value may still be a reference to an array that was just rewritten in the
    // document, so it is resolved again before testing for emptiness.
    pdf::SharedObject now = pdf::resolve_object(document, **filtered);
    if (const CosArray* a = now->as_array(); a != nullptr && a->empty()) return std::optional<CosDictionary>();
    pdf::dict_set(copy, "OCGs", std::move(**filtered));
    return std::optional<CosDictionary>(std::move(copy));
  }

  // Follows the same visited protocol as filter_value, but its elements are dictionaries, so each
  // goes through usage_application. Direct elements are rebuilt inside the new array, while
  // referenced ones are replaced in the document and keep their reference.
  std::expected<CosObject, RedactionError> usage_applications(const CosObject& value) {
    const CosArray* array = value.as_array();
    if (array == nullptr) return value;
    CosArray kept;
    for (const CosObject& element : *array) {
      if (const CosObjectId* ref = element.as_reference()) {
        if (auto it = visited.find(*ref); it != visited.end()) {
          if (it->second) kept.push_back(element);
          continue;
        }
        visited[*ref] = true;
        const CosObject target = resolved(*ref);
        auto rewritten = usage_application(target);
        if (!rewritten) return std::unexpected(rewritten.error());
        if (!*rewritten) {
          visited[*ref] = false;
          continue;
        }
        CosObject as_object = CosObject::dictionary(std::move(**rewritten));
        if (!(as_object == target)) {
          if (auto r = store(*ref, std::move(as_object)); !r) return std::unexpected(r.error());
        }
        kept.push_back(element);
      } else {
        auto rewritten = usage_application(element);
        if (!rewritten) return std::unexpected(rewritten.error());
        if (*rewritten) kept.push_back(CosObject::dictionary(std::move(**rewritten)));
      }
    }
    return CosObject::array(std::move(kept));
  }

  // Works on its own copy of the configuration. Keys that are absent stay absent, and a list that
  // loses all its groups remains as an empty array: OFF [5 0 R] with group 5 removable becomes OFF
  // [].
  std::expected<CosDictionary, RedactionError> config(CosDictionary configuration) {
    for (std::string_view key : {"ON", "OFF", "Order", "Locked", "RBGroups"}) {
      const CosObject* value = configuration.get(key);
      if (value == nullptr) continue;
      auto filtered = filter_value(*value, 0);
      if (!filtered) return std::unexpected(filtered.error());
      // filter_value gives no value here when the entry is itself a reference to a removable group
      // or to an object already dropped; an empty array then takes its place.
      pdf::dict_set(configuration, std::string(key),
                    *filtered ? std::move(**filtered) : CosObject::array({}));
    }
    if (const CosObject* as = configuration.get("AS")) {
      if (const CosObjectId* ref = as->as_reference()) {
        // A usage list shared by several configurations is rewritten for the first one; the others
        // keep their reference and see the result.
        if (!visited.contains(*ref)) {
          visited[*ref] = true;
          const CosObject target = resolved(*ref);
          auto rewritten = usage_applications(target);
          if (!rewritten) return std::unexpected(rewritten.error());
          if (!(*rewritten == target)) {
            if (auto r = store(*ref, std::move(*rewritten)); !r) return std::unexpected(r.error());
          }
        }
      } else {
        auto rewritten = usage_applications(*as);
        if (!rewritten) return std::unexpected(rewritten.error());
        pdf::dict_set(configuration, "AS", std::move(*rewritten));
      }
    }
    return configuration;
  }

  // Wraps config for elements of Configs, where anything that is not a dictionary yields an empty
  // optional and is left out of the list.
  std::expected<std::optional<CosDictionary>, RedactionError> config_object(const CosObject& value) {
    const CosDictionary* d = value.dictionary_or_stream_dict();
    if (d == nullptr) return std::optional<CosDictionary>();
    auto rewritten = config(*d);
    if (!rewritten) return std::unexpected(rewritten.error());
    return std::optional<CosDictionary>(std::move(*rewritten));
  }
};

}  // namespace

// Returns the new properties without storing them, so writing them into the document is up to the
// caller. Objects reached through references have already been replaced by then.
std::expected<CosDictionary, RedactionError> rewrite_oc_properties(pdf::CosDocument& document,
                                                                  const CosDictionary& properties,
                                                                  const ObjectIdSet& hidden,
                                                                  const ObjectIdSet& used) {
  OcRewrite rewrite{document, hidden, used, {}};
  CosDictionary out = properties;
  if (const CosObject* ocgs = out.get("OCGs")) {
    // The resolved list is written back below as a direct array, even if the entry was a
    // reference. If it does not resolve to an array, the entry is left alone.
    pdf::SharedObject list = pdf::resolve_object(document, *ocgs);
    if (const CosArray* array = list->as_array()) {
      CosArray kept;
      for (const CosObject& element : *array) {
        const CosObjectId* ref = element.as_reference();
        if (ref != nullptr && rewrite.removable(*ref)) continue;
        kept.push_back(element);
      }
      pdf::dict_set(out, "OCGs", CosObject::array(std::move(kept)));
    }
  }
  // The default configuration also becomes a direct dictionary in the result. It runs before
  // Configs, and what it records in visited carries over to them.
  if (const CosObject* d = out.get("D")) {
    pdf::SharedObject config = pdf::resolve_object(document, *d);
    if (const CosDictionary* dict = config->dictionary_or_stream_dict()) {
      auto rewritten = rewrite.config(*dict);
      if (!rewritten) return std::unexpected(rewritten.error());
      pdf::dict_set(out, "D", CosObject::dictionary(std::move(*rewritten)));
    }
  }
  if (const CosObject* configs = out.get("Configs")) {
    pdf::SharedObject list = pdf::resolve_object(document, *configs);
    if (const CosArray* array = list->as_array()) {
      CosArray kept;
      for (const CosObject& element : *array) {
        if (const CosObjectId* ref = element.as_reference()) {
          if (auto it = rewrite.visited.find(*ref); it != rewrite.visited.end()) {
            if (it->second) kept.push_back(element);
            continue;
          }
          // Alternate configurations given by reference stay references, with their objects
          // replaced in the document; only direct ones are rebuilt inside the list.
          rewrite.visited[*ref] = true;
          const CosObject target = rewrite.resolved(*ref);
          auto rewritten = rewrite.config_object(target);
          if (!rewritten) return std::unexpected(rewritten.error());
          if (!*rewritten) {
            rewrite.visited[*ref] = false;
            continue;
          }
          CosObject as_object = CosObject::dictionary(std::move(**rewritten));
          if (!(as_object == target)) {
            if (auto r = rewrite.store(*ref, std::move(as_object)); !r) return std::unexpected(r.error());
          }
          kept.push_back(element);
        } else {
          auto rewritten = rewrite.config_object(element);
          if (!rewritten) return std::unexpected(rewritten.error());
          if (*rewritten) kept.push_back(CosObject::dictionary(std::move(**rewritten)));
        }
      }
      pdf::dict_set(out, "Configs", CosObject::array(std::move(kept)));
    }
  }
  return out;
}

}  // namespace varnosta::redact

/*
 * Reads pages into light views for the mark writers and installs changed Resources on them. A view
 * borrows its Resources from the page object or the page listing, so the listing has to outlive
 * it. Installing builds a new Resources dictionary on a private copy of the page, which reaches
 * the document only when it is stored, while objects shared between pages are added to the
 * document at once. The share must have counted the pages before the first install, since its
 * counts decide what becomes a shared object.
 */
#include "mark_pages.hpp"

#include "pdf/object_writer.hpp"

#include <fmt/format.h>

namespace varnosta::edit::detail {

namespace {

const pdf::CosDictionary* dictionary_of(const pdf::SharedObject& object) {
  return object ? object->dictionary_or_stream_dict() : nullptr;
}

// The page's own value comes first, then the inherited one. Values are cloned, so the geometry
// does not depend on the page object afterwards.
void copy_geometry(pdf::CosDictionary& geometry, const pdf::CosDictionary* own, const content::PageNode* node) {
  for (std::string_view key : {"MediaBox", "CropBox", "Rotate", "UserUnit"}) {
    const pdf::CosObject* value = own != nullptr ? own->get(key) : nullptr;
    // UserUnit is not an inheritable page attribute, so an ancestor's value is not looked up.
    if (value == nullptr && node != nullptr && key != "UserUnit") value = node->inherited(key);
    if (value != nullptr) pdf::dict_set(geometry, std::string(key), pdf::clone_object(*value));
  }
}

// Numbers, names and the like are as short as a reference to them, and a value that is a reference
// already needs no second object.
bool shareable(const pdf::CosObject& value) { return value.as_dictionary() != nullptr || value.as_array() != nullptr; }

// The key of a page's present Resources source when another page may copy
// from it too: a referenced object, or a value that an ancestor holds.
std::optional<std::string> source_key(const pdf::CosObject* own, const pdf::CosObject* inherited) {
  const pdf::CosObject* value = own != nullptr ? own : inherited;
  if (value == nullptr) return std::nullopt;
  // Pages that refer to object 12 0 all get the key "r12.0", whether the reference is their own or
  // inherited.
  if (const auto* id = value->as_reference()) return fmt::format("r{}.{}", id->number, id->generation);
  // A direct value in the page's own dictionary belongs to that page alone, so there is nothing to
  // share.
  if (own != nullptr) return std::nullopt;
  // An ancestor's direct value is known by its address, so the key holds only while the listing
  // keeps that value in place.
  return fmt::format("p{}", static_cast<const void*>(value));
}

}  // namespace

const pdf::CosDictionary* dictionary_at(const pdf::CosDocument& document, const pdf::CosObject* value,
                                        pdf::SharedObject& holder) {
  // A direct value leaves `holder` untouched; the pointer then lives only as long as the object
  // that contains `value`.
  if (value != nullptr && value->as_reference() == nullptr) return value->dictionary_or_stream_dict();
  return pdf::resolve_to_dictionary(document, value, holder);
}

const pdf::CosDictionary* MarkPage::dictionary() const { return dictionary_of(object); }

MarkPage read_mark_page(const pdf::CosDocument& document, const content::PageNode& node) {
  MarkPage page;
  page.id = node.id;
  page.object = pdf::get_object(document, node.id.number, node.id.generation);
  const pdf::CosDictionary* own = page.dictionary();
  copy_geometry(page.geometry, own, &node);
  page.inherited_resources = node.from_ancestor("Resources") ? node.inherited("Resources") : nullptr;
  // This points into `page.object` or into the listing. The shared object keeps the first alive
  // when the view is copied or moved.
  page.resources = own != nullptr && own->get("Resources") != nullptr ? own->get("Resources") : page.inherited_resources;
  return page;
}

MarkPage mark_page_of_entry(const pdf::CosDocument& document, const content::PageEntry& entry) {
  MarkPage page;
  page.id = entry.id;
  page.object = pdf::get_object(document, entry.id.number, entry.id.generation);
  copy_geometry(page.geometry, &entry.dictionary, nullptr);
  // The entry's dictionary already has inherited values merged in, so this may be the page's own
  // value. That does no harm, because the page's own Resources are preferred wherever both are at
  // hand. The pointer needs `entry` to stay alive.
  page.inherited_resources = entry.dictionary.get("Resources");
  const pdf::CosDictionary* own = page.dictionary();
  page.resources = own != nullptr && own->get("Resources") != nullptr ? own->get("Resources") : page.inherited_resources;
  return page;
}

std::pair<double, double> display_size(const pdf::CosDocument& document, const MarkPage& page) {
  return content::page_display_size(page.geometry, document);
}

content::Matrix display_matrix(const pdf::CosDocument& document, const MarkPage& page) {
  return content::page_matrix(page.geometry, document);
}

content::Rect visible_box(const pdf::CosDocument& document, const MarkPage& page) {
  return content::page_box(page.geometry, document);
}

const pdf::CosDictionary* page_resources(const pdf::CosDocument& document, const MarkPage& page,
                                         pdf::SharedObject& holder) {
  return dictionary_at(document, page.resources, holder);
}

// Both holders must outlive the result: a direct category lies inside the Resources that the first
// one may hold.
const pdf::CosDictionary* page_category(const pdf::CosDocument& document, const MarkPage& page,
                                        std::string_view category, pdf::SharedObject& resources_holder,
                                        pdf::SharedObject& category_holder) {
  const pdf::CosDictionary* resources = page_resources(document, page, resources_holder);
  if (resources == nullptr) return nullptr;
  return dictionary_at(document, resources->get(category), category_holder);
}

void ResourceShare::count(const pdf::CosDocument& document, const MarkPage& page) {
  (void)document;
  // Counted even when the page has no dictionary or no key, since this total decides whether
  // installed values are shared.
  ++pages_;
  const pdf::CosDictionary* own = page.dictionary();
  if (own == nullptr) return;
  if (auto key = source_key(own->get("Resources"), page.inherited_resources)) ++uses_[*key];
}

// The clone lets several changes be made without touching the document; they take effect with
// store_page.
std::expected<OwnedPage, EditError> owned_page(const pdf::CosDocument& document, pdf::CosObjectId page) {
  const pdf::SharedObject object = pdf::get_object(document, page.number, page.generation);
  if (!object || object->dictionary_or_stream_dict() == nullptr) {
    return std::unexpected(EditError::from_pdf(pdf::PdfError::not_a_dictionary(page)));
  }
  return OwnedPage{page, pdf::clone_object(*object)};
}

pdf::CosDictionary& OwnedPage::dict() {
  if (auto* stream = object.as_stream()) return stream->dict;
  // owned_page accepts only dictionaries and streams, so what is not a stream here is a
  // dictionary.
  return *object.as_dictionary();
}

std::expected<void, EditError> store_page(pdf::CosDocument& document, OwnedPage owned) {
  if (auto replaced = pdf::replace_object(document, owned.id.number, owned.id.generation, std::move(owned.object));
      !replaced) {
    return std::unexpected(EditError::from_pdf(std::move(replaced.error())));
  }
  return {};
}

std::expected<void, EditError> install_resources(pdf::CosDocument& document, pdf::CosObjectId page,
                                                 const pdf::CosObject* inherited, ResourceShare* share,
                                                 std::span<ResourceChange> changes) {
  auto owned = owned_page(document, page);
  if (!owned) return std::unexpected(std::move(owned.error()));
  // This overload changes only the copy in `owned`; without the store below the page would keep
  // its old Resources.
  if (auto installed = install_resources(document, *owned, inherited, share, changes); !installed) return installed;
  return store_page(document, std::move(*owned));
}

// The values in `changes` are moved out, so a caller needs fresh changes for the next page.
std::expected<void, EditError> install_resources(pdf::CosDocument& document, OwnedPage& owned,
                                                 const pdf::CosObject* inherited, ResourceShare* share,
                                                 std::span<ResourceChange> changes) {
  const pdf::CosObject* own = owned.dict().get("Resources");
  const std::optional<std::string> key = source_key(own, inherited);
  // Direct containers are stored once when other pages of the call copy
  // them too.
  const bool hoist = share != nullptr && key && share->uses_[*key] > 1;
  // The first page to copy a direct container stores it as an object, and later pages find it by
  // path. With Resources in object 12 0 and a direct Font dictionary, the font F1 has the path
  // "r12.0/Font/F1".
  const auto copy_value = [&](const std::string& container, const std::string& name,
                              const pdf::CosObject& value) -> pdf::CosObject {
    if (!hoist || !shareable(value)) return pdf::clone_object(value);
    const std::string at = container + "/" + name;
    auto found = share->stored_.find(at);
    if (found == share->stored_.end()) {
      found = share->stored_.emplace(at, pdf::add_new_object(document, pdf::clone_object(value))).first;
    }
    return pdf::CosObject::reference(found->second.number, found->second.generation);
  };

  // A font or graphics state set on more than one page is one object. The
  // page's entry is kept when it already refers to the same value, as a
  // page marked by an earlier call of the batch does.
  const auto install_value = [&](const std::string& category, const std::string& name, const pdf::CosDictionary* old,
                                 pdf::CosObject value) -> pdf::CosObject {
    // With a single page, or without a share, the value stays direct in the page's Resources.
    if (share == nullptr || share->pages_ < 2 || value.as_dictionary() == nullptr) return value;
    pdf::ByteBuffer written;
    pdf::write_object(value, written);
    std::string at = category + "/" + name + "/";
    // The written form is part of the key, so two pages that give one name different values get
    // separate objects.
    at.append(written.begin(), written.end());
    auto found = share->installed_.find(at);
    if (found == share->installed_.end()) {
      const pdf::CosObject* present = old != nullptr ? old->get(name) : nullptr;
      const pdf::CosObjectId* id = present != nullptr ? present->as_reference() : nullptr;
      // The stored object is compared in full, as the same name may refer to something else on
      // this page.
      const pdf::SharedObject same = id != nullptr ? pdf::get_object(document, id->number, id->generation) : nullptr;
      const pdf::CosObjectId stored =
          same && *same == value ? *id : pdf::add_new_object(document, std::move(value));
      found = share->installed_.emplace(std::move(at), stored).first;
    }
    return pdf::CosObject::reference(found->second.number, found->second.generation);
  };

  pdf::SharedObject resources_holder;
  const pdf::CosDictionary* resources =
      dictionary_at(document, own != nullptr ? own : inherited, resources_holder);
  // Built apart because `resources` may point into the page's own dictionary, which must stay
  // whole until its entries are copied.
  pdf::CosDictionary result;
  std::vector<bool> done(changes.size(), false);
  const auto change_of = [&](std::string_view category) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < changes.size(); ++i) {
      if (changes[i].category == category) return i;
    }
    return std::nullopt;
  };
  const auto changed_category = [&](std::size_t i, const pdf::CosObject* value) {
    pdf::SharedObject holder;
    const pdf::CosDictionary* old = dictionary_at(document, value, holder);
    std::string container = key.value_or("") + "/" + changes[i].category;
    if (value != nullptr && value->as_reference() != nullptr) {
      // A category that is an object of its own is keyed by that object, so different Resources
      // that refer to it share the stored copies.
      container = fmt::format("r{}.{}", value->as_reference()->number, value->as_reference()->generation);
    }
    pdf::CosDictionary category;
    if (old != nullptr) {
      for (const pdf::DictEntry& entry : old->entries()) {
        pdf::dict_set(category, entry.key, copy_value(container, entry.key, entry.value));
      }
    }
    // New entries come after the old ones so that they win over an entry of the same name.
    for (auto& [name, v] : changes[i].entries) {
      pdf::dict_set(category, name, install_value(changes[i].category, name, old, std::move(v)));
    }
    done[i] = true;
    return pdf::CosObject::dictionary(std::move(category));
  };
  if (resources != nullptr) {
    for (const pdf::DictEntry& entry : resources->entries()) {
      if (const auto i = change_of(entry.key); i && !done[*i]) {
        pdf::dict_set(result, entry.key, changed_category(*i, &entry.value));
      } else if (entry.value.as_reference() != nullptr) {
        // A reference is already shared, so copying it is enough.
        pdf::dict_set(result, entry.key, pdf::clone_object(entry.value));
      } else {
        pdf::dict_set(result, entry.key, copy_value(key.value_or(""), entry.key, entry.value));
      }
    }
  }
  for (std::size_t i = 0; i < changes.size(); ++i) {
    // Categories the old Resources lack start empty and go at the end.
    if (!done[i]) pdf::dict_set(result, changes[i].category, changed_category(i, nullptr));
  }
  // The marked pages of a call keep their Resources for as long as the
  // document lives: a copy holds the entries without the room that growing
  // them left.
  if (share != nullptr) result = pdf::clone_dict_entries(result);
  // Set last, as this replaces the value that `own` points to. Other pages that inherit the old
  // Resources are not affected.
  pdf::dict_set(owned.dict(), "Resources", pdf::CosObject::dictionary(std::move(result)));
  return {};
}

}  // namespace varnosta::edit::detail

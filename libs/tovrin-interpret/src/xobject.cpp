/*
 * Reads form objects and soft masks into self-contained records that can be rendered later.
 * stream_data_decoded supplies form content under the shared budget, read_form_xobject builds the
 * form, and read_soft_mask wraps such a form with the state, clip, resources and caches current at
 * the time of reading. The mask's cache key is hashed from those surroundings, and
 * context_state_op_f gathers a similar snapshot for a group.
 */
#include "tovrin-interpret/xobject.hpp"

#include "tovrin-interpret/cache.hpp"
#include "tovrin-interpret/context.hpp"
#include "tovrin-interpret/function.hpp"
#include "tovrin-interpret/group_context.hpp"

#include "tovrin-syntax/dict_values.hpp"
#include "tovrin-syntax/typed_access.hpp"

#include <bit>
#include <cmath>
#include <cstring>

namespace tovrin::interpret {

using syntax::SyntaxArray;
using syntax::SyntaxDict;
using syntax::SyntaxName;
using syntax::SyntaxObject;

DecodedStream::~DecodedStream() {
  // The limits pointer is null when nothing was charged, so the check also guards the dereference.
  if (charged_ > 0) give_back_decoded(*charged_to_, charged_);
}

// Holds the decode charge for as long as the result lives. The result shares ownership of the
// limits, so they still exist when its destructor returns the bytes.
std::shared_ptr<const DecodedStream> stream_data_decoded(const syntax::SyntaxStream& stream,
                                                         const std::shared_ptr<RunLimits>& shared) {
  RunLimits& limits = *shared;
  const syntax::SyntaxFilterChain chain = syntax::read_filter_chain(stream.dict);
  syntax::SyntaxStreamBytes raw = syntax::syntax_stream_decode(stream);
  // Borrowed bytes without filters allocate nothing new, so they pass free of charge even when the
  // budget is spent.
  if (chain.filters.empty() && raw.is_borrowed())
    return std::make_shared<DecodedStream>(std::move(raw), 0, nullptr);
  if (limits.decode_budget == 0) {
    limits.limit_flag = true;
    return nullptr;
  }
  auto decoded = syntax::decode_filter(stream, std::move(raw), syntax::SyntaxImageHints{}, limits.decode_budget);
  if (!decoded) return nullptr;
  std::uint64_t charged = 0;
  // Only bytes the result owns are charged. The cap keeps the unsigned budget from wrapping.
  if (!decoded->bytes.is_borrowed()) {
    charged = std::min<std::uint64_t>(decoded->bytes.size(), limits.decode_budget);
    limits.decode_budget -= charged;
    limits.decode_charged += charged;
  }
  return std::make_shared<DecodedStream>(std::move(decoded->bytes), charged,
                                         charged > 0 ? shared : nullptr);
}

std::optional<InterpFormXObject> read_form_xobject(const syntax::SyntaxStream& stream,
                                                   const std::shared_ptr<RunLimits>& limits) {
  const SyntaxDict& dict = stream.dict;
  // The box first: a form without one is refused before anything is
  // decoded.
  auto bbox = syntax::syntax_dict_get_numbers<4>(dict, "BBox");
  if (!bbox) return std::nullopt;
  InterpFormXObject form;
  form.content = stream_data_decoded(stream, limits);
  if (!form.content) return std::nullopt;
  form.bbox = *bbox;
  // Presence and readability are recorded apart: a Resources entry of the wrong type sets
  // has_resources but leaves resources empty.
  form.has_resources = syntax::syntax_dict_lookup(dict, "Resources").has_value();
  if (form.has_resources) form.resources = syntax::syntax_dict_get_typed<SyntaxDict>(dict, "Resources");
  if (auto m = syntax::syntax_dict_get_matrix(dict, "Matrix")) form.matrix = Matrix::from_array(*m);
  if (auto group = syntax::syntax_dict_get_typed<SyntaxDict>(dict, "Group")) {
    form.has_group = true;
    form.isolated = syntax::syntax_dict_get_typed<bool>(*group, "I").value_or(false);
    form.knockout = syntax::syntax_dict_get_typed<bool>(*group, "K").value_or(false);
    if (auto cs = syntax::syntax_dict_get_typed<SyntaxName>(*group, "CS")) {
      form.cmyk_group = *cs == "DeviceCMYK" || *cs == "CMYK";
    }
  }
  form.dict = dict;
  return form;
}

// Converts the backdrop entry into a colour. An absent entry gives nullopt, which read_soft_mask
// replaces with black.
std::optional<InterpColor> soft_mask_backdrop(const std::optional<std::vector<float>>& bc, bool cmyk_group,
                                              const ColorSpaceHandle& group_space) {
  if (!bc) return std::nullopt;
  InterpColor color;
  if (cmyk_group && bc->size() == 4) {
    auto at = [&](std::size_t k) {
      const float v = (*bc)[k];
      return std::isfinite(v) ? std::clamp(v, 0.0F, 1.0F) : 0.0F;
    };
    color.space = new_device_gray();
    // Weights the inks into one gray level, with black counted in full: {0, 0, 0, 0.25} gives
    // 0.75. The sum is capped at 1 so heavy ink cannot push the result below zero, and non-finite
    // inputs have already become 0.
    color.components.push_back(1 - std::min(1.0F, 0.3F * at(0) + 0.59F * at(1) + 0.11F * at(2) + at(3)));
    return color;
  }
  // Without a CMYK group and exactly four values, the numbers pass on unchanged in the group's
  // space, with no check of their count.
  color.space = group_space;
  for (float v : *bc) color.components.push_back(v);
  return color;
}

namespace {

std::uint64_t dict_identity_word(const SyntaxDict& dict) {
  if (dict.is_empty_handle()) return 0;
  // The category dictionaries of one level are fixed by where their bytes
  // lie in the document.
  const auto bytes = dict.bytes();
  // Identity here means address and length, not content: equal dictionaries stored at two places
  // give different words, and the word has meaning only while the bytes stay where they are.
  return (static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(bytes.data())) << 1) ^ bytes.size() ^ 1;
}

// The useful result is what gets appended to words; the return value is 0 for every matrix. Exact
// bits are stored, so 0 and -0 count as different.
std::uint64_t matrix_word(const Matrix& m, std::vector<std::uint64_t>& words) {
  for (double v : m.to_array()) words.push_back(std::bit_cast<std::uint64_t>(v));
  return 0;
}

InterpColor gray_black() {
  InterpColor color;
  color.space = new_device_gray();
  color.components.push_back(0);
  return color;
}

}  // namespace

std::uint64_t resources_identity_hash(const syntax::SyntaxResources& resources) {
  std::vector<std::uint64_t> words;
  // Walks from the innermost level outwards. The seven dictionaries go in a fixed order, and the
  // closing 1 or 0 records whether a parent follows.
  for (const syntax::SyntaxResourceLevel* level = resources.level(); level != nullptr; level = level->parent.get()) {
    for (const SyntaxDict* d : {&level->ext_g_states, &level->fonts, &level->color_spaces, &level->x_objects,
                                &level->patterns, &level->shadings, &level->properties}) {
      words.push_back(dict_identity_word(*d));
    }
    words.push_back(level->parent ? 1 : 0);
  }
  return fixed_hash_u64(words).lo;
}

std::shared_ptr<const InterpSoftMask> read_soft_mask(const SyntaxDict& dict, const InterpContext& context,
                                                     const syntax::SyntaxResources& resources) {
  // The group must be an indirect reference, because its id is stored on the mask; an inline one
  // is refused.
  auto group_id = syntax::syntax_dict_get_ref_entry(dict, "G");
  if (!group_id) return nullptr;
  auto stream = syntax::syntax_dict_get_typed<syntax::SyntaxStream>(dict, "G");
  if (!stream) return nullptr;
  auto form = read_form_xobject(*stream, context.shared_limits());
  if (!form) return nullptr;
  ColorSpaceHandle group_space = new_device_rgb();
  bool cmyk = false;
  if (auto group = syntax::syntax_dict_get_typed<SyntaxDict>(stream->dict, "Group")) {
    if (auto cs = syntax::syntax_dict_get_typed<SyntaxObject>(*group, "CS")) {
      std::optional<SyntaxName> name;
      if (const auto* n = cs->as_name()) name = *n;
      if (const auto* a = cs->as_array()) {
        syntax::SyntaxArrayIter iter(*a);
        name = syntax::syntax_array_next_typed<SyntaxName>(iter);
      }
      if (name && (*name == "DeviceCMYK" || *name == "CMYK")) cmyk = true;
      InterpObjectCache* objects = context.caches() ? context.caches()->objects.get() : nullptr;
      if (ColorSpaceHandle space = new_color_space_shared(*cs, objects, 0)) group_space = std::move(space);
    }
  }
  auto mask = std::make_shared<InterpSoftMask>();
  if (auto tr = syntax::syntax_dict_get_typed<SyntaxObject>(dict, "TR")) {
    // A transfer that cannot be built is dropped and the mask is still used without it.
    if (auto f = build_function_fresh(*tr)) mask->transfer = std::make_shared<const InterpFunction>(std::move(*f));
  }
  auto kind = syntax::syntax_dict_get_typed<SyntaxName>(dict, "S");
  if (!kind) return nullptr;
  if (*kind == "Luminosity") {
    mask->kind = SoftMaskKind::Luminosity;
    // Luminosity depends on what lies behind the group, so it takes the backdrop entry. Alpha
    // ignores that entry and gets black.
    mask->backdrop = soft_mask_backdrop(syntax::syntax_dict_get_number_list(dict, "BC"), cmyk, group_space)
                         .value_or(gray_black());
    mask->cmyk_group = cmyk;
  } else if (*kind == "Alpha") {
    mask->kind = SoftMaskKind::Alpha;
    mask->backdrop = gray_black();
  } else {
    return nullptr;
  }
  mask->group = std::move(*form);
  mask->group.id = *group_id;
  mask->group_object = *group_id;
  // The current transform is captured here, so later changes to the graphics state do not move the
  // mask.
  mask->transform = context.state().ctm;
  mask->clip_rect = context.clip_rect_count() > 0 ? context.clip_rect() : Rect{0, 0, 1, 1};
  mask->resources = resources;
  mask->settings = context.settings();
  mask->caches = context.caches();
  mask->document = context.document();
  // One level deeper than the current form, so nested masks count towards form depth.
  mask->depth = context.form_depth() + 1;
  std::vector<std::uint64_t> words;
  for (double v : {mask->clip_rect.x0, mask->clip_rect.y0, mask->clip_rect.x1, mask->clip_rect.y1}) {
    words.push_back(std::bit_cast<std::uint64_t>(v));
  }
  std::vector<std::uint64_t> transform_words;
  matrix_word(mask->transform, transform_words);
  // The key joins the mask's dictionary bytes and transform with clip, resources and depth, so the
  // same mask met under another clip or transform gets a key of its own. A new input that changes
  // the rendered mask belongs here too.
  const CacheKey digests[2] = {fixed_hash_bytes(dict.bytes()), fixed_hash_u64(transform_words)};
  words.push_back(resources_identity_hash(resources));
  words.push_back(mask->depth);
  mask->cache_key = fixed_hash_u64(words, digests);
  return mask;
}

// Copies the context so a group can be drawn separately. Depth is passed on unchanged, unlike in
// read_soft_mask.
GroupContext context_state_op_f(const InterpContext& context, const InterpFormXObject& form,
                                const syntax::SyntaxResources& resources) {
  GroupContext group;
  group.state = context.state();
  // The group starts without the parent's clip flags; clearing happens on the copy, so the parent
  // keeps its own.
  group.state.clip_flags.clear();
  group.settings = context.settings();
  group.base_transform = context.base_transform();
  group.clip_rect = context.clip_rect_count() > 0 ? context.clip_rect() : Rect{0, 0, 1, 1};
  group.caches = context.caches();
  group.form = form;
  group.resources = resources;
  group.document = context.document();
  group.depth = context.form_depth();
  return group;
}

}  // namespace tovrin::interpret

#pragma once

#include "engine/edit_action_fwd.hpp"
#include "pdf/document.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

// Which edits an encrypted document's permissions allow.
namespace varnosta::engine {

// The permissions the security handler enforces.
struct DocumentPermissions {
  std::int64_t revision = 0;
  std::uint32_t flags = 0;
  // Opened with the owner password.
  bool owner = false;
};

// The permission bits by value: print (4), modify (8), copy (16),
// annotations (32), fill fields (256), accessibility (512), assemble (1024),
// high-quality print (2048); all eight together are 3900.
inline constexpr std::uint32_t permit_print = 4;
inline constexpr std::uint32_t permit_modify = 8;
inline constexpr std::uint32_t permit_copy = 16;
inline constexpr std::uint32_t permit_annotate = 32;
inline constexpr std::uint32_t permit_fill = 256;
inline constexpr std::uint32_t permit_accessibility = 512;
inline constexpr std::uint32_t permit_assemble = 1024;
inline constexpr std::uint32_t permit_high_print = 2048;
inline constexpr std::uint32_t permit_all = 3900;

// The document's permissions; none when it is not encrypted.
std::optional<DocumentPermissions> document_permissions(const pdf::CosDocument& document);

// None when the permissions allow the action; otherwise the phrase that
// names what they do not allow.
std::optional<std::string_view> engine_permission_words(const EditAction& action,
                                                        const DocumentPermissions& permissions);

// The first refusal of the list, in order; none for an empty list.
std::optional<std::string_view> batch_permission_words(std::span<const EditAction> actions,
                                                       const DocumentPermissions& permissions);

// The P value a ProtectWithPassword writes: -1 without a permissions
// password; otherwise the bits of its printing, changes, copying and
// screen-reader choices.
std::int32_t protection_permission_flags(const ProtectWithPassword& action);

}  // namespace varnosta::engine

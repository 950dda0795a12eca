#pragma once

#include "tovrin-interpret/color.hpp"
#include "tovrin-interpret/device.hpp"
#include "tovrin-interpret/geometry.hpp"
#include "tovrin-interpret/settings.hpp"

#include "tovrin-syntax/filters.hpp"

#include <base/siphash.hpp>
#include "tovrin-syntax/page.hpp"

#include <array>
#include <memory>
#include <optional>

// Form XObjects and the soft masks built from them: decoded content charged
// to the decoded-stream budget of the run, the form's entries with their
// defaults, and the self-contained mask records that devices run later.
namespace tovrin::interpret {

class InterpContext;
struct InterpSharedCaches;
class InterpFunction;

// A stream's decoded bytes, borrowed from the file when no filter applies.
// Owned bytes are charged to the decoded-stream budget of the run that
// decoded them and given back to it when the holder goes.
class DecodedStream {
 public:
  DecodedStream(syntax::SyntaxStreamBytes bytes, std::uint64_t charged,
                std::shared_ptr<RunLimits> charged_to)
      : bytes_(std::move(bytes)), charged_(charged), charged_to_(std::move(charged_to)) {}
  ~DecodedStream();
  DecodedStream(const DecodedStream&) = delete;
  DecodedStream& operator=(const DecodedStream&) = delete;
  syntax::ByteView view() const { return bytes_.view(); }
  // What the run budget was charged for these bytes.
  std::uint64_t charged() const { return charged_; }

 private:
  syntax::SyntaxStreamBytes bytes_;
  std::uint64_t charged_ = 0;
  std::shared_ptr<RunLimits> charged_to_;
};

// None when the stream does not decode or the budget of `limits` is spent
// (which sets the limit flag when it was already 0).
std::shared_ptr<const DecodedStream> stream_data_decoded(const syntax::SyntaxStream& stream,
                                                         const std::shared_ptr<RunLimits>& limits);

struct InterpFormXObject {
  std::shared_ptr<const DecodedStream> content;
  // Whether the dictionary has "Resources", and its dictionary when it is
  // one.
  bool has_resources = false;
  std::optional<syntax::SyntaxDict> resources;
  Matrix matrix;
  std::array<float, 4> bbox{};
  bool has_group = false;
  bool isolated = false;
  bool knockout = false;
  // The group's "CS" is the name DeviceCMYK or CMYK.
  bool cmyk_group = false;
  syntax::SyntaxDict dict;
  std::optional<syntax::ObjectId> id;
};

std::optional<InterpFormXObject> read_form_xobject(const syntax::SyntaxStream& stream,
                                                   const std::shared_ptr<RunLimits>& limits);

enum class SoftMaskKind : std::uint8_t { Luminosity, Alpha };

struct InterpSoftMask {
  InterpFormXObject group;
  syntax::ObjectId group_object;
  SoftMaskKind kind = SoftMaskKind::Luminosity;
  InterpColor backdrop;
  bool cmyk_group = false;
  std::shared_ptr<const InterpFunction> transfer;
  Matrix transform;
  Rect clip_rect{0, 0, 1, 1};
  syntax::SyntaxResources resources;
  InterpSettings settings;
  std::shared_ptr<InterpSharedCaches> caches;
  std::shared_ptr<syntax::SyntaxXRef> document;
  std::uint32_t depth = 0;
  base::SipHash128 cache_key{};
};

std::shared_ptr<const InterpSoftMask> read_soft_mask(const syntax::SyntaxDict& dict, const InterpContext& context,
                                                     const syntax::SyntaxResources& resources);
std::optional<InterpColor> soft_mask_backdrop(const std::optional<std::vector<float>>& bc, bool cmyk_group,
                                              const ColorSpaceHandle& group_space);
std::uint64_t resources_identity_hash(const syntax::SyntaxResources& resources);

}  // namespace tovrin::interpret

#include "image_command.hpp"

#include "base/checked.hpp"
#include "pdf/filters.hpp"
#include "pdf/image_data.hpp"
#include "pdf/object.hpp"

#include <fmt/format.h>
#include <tool_args.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <optional>
#include <string>
#include <span>
#include <string_view>
#include <vector>

namespace varnosta::cos_tool {
namespace {

using namespace varnosta::pdf;

constexpr int exit_error = 2;
// The image work one command may do: generous, since the decode limit of
// the document bounds each step anyway.
constexpr std::uint64_t image_budget = std::uint64_t{16} << 30;
// The most palette bytes read from a /Indexed lookup stream.
constexpr std::uint64_t palette_limit = 256 * 4 * 2;

enum class Model : std::uint8_t { Gray, Rgb, Cmyk };

unsigned components_of(Model model) {
  switch (model) {
    case Model::Gray:
      return 1;
    case Model::Rgb:
      return 3;
    case Model::Cmyk:
      return 4;
  }
  return 1;
}

// How the samples of an image are laid out and what they mean.
struct Layout {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  unsigned bits = 8;
  Model model = Model::Gray;
  // Indexed: the base model's components for each index 0..hival.
  std::optional<std::vector<std::uint8_t>> palette;
  unsigned hival = 0;
};

struct Failure {
  std::string text;
};

int fail(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  return exit_error;
}


std::optional<std::int64_t> integer_entry(const CosDocument& document, const CosDictionary& dict,
                                          std::string_view key) {
  const CosObject* value = dict.get(key);
  if (value == nullptr) return std::nullopt;
  return object_as_integer(*resolve_object(document, *value));
}

std::optional<Model> device_model(std::string_view name) {
  if (name == "DeviceGray" || name == "G" || name == "CalGray") return Model::Gray;
  if (name == "DeviceRGB" || name == "RGB" || name == "CalRGB") return Model::Rgb;
  if (name == "DeviceCMYK" || name == "CMYK") return Model::Cmyk;
  return std::nullopt;
}

std::string describe(const CosObject& space) {
  if (const CosName* n = space.as_name()) return "/" + n->bytes;
  if (const CosArray* a = space.as_array(); a != nullptr && !a->empty() && a->front().as_name()) {
    return "/" + a->front().as_name()->bytes;
  }
  return "of this kind";
}

// The model of a colour space that is not Indexed.
std::expected<Model, Failure> base_model(const CosDocument& document, const CosObject& value) {
  SharedObject space = resolve_object(document, value);
  if (const CosName* n = space->as_name()) {
    if (auto m = device_model(n->bytes)) return *m;
  } else if (const CosArray* a = space->as_array(); a != nullptr && !a->empty()) {
    SharedObject family = resolve_object(document, a->front());
    if (const CosName* f = family->as_name()) {
      if (f->bytes == "CalGray") return Model::Gray;
      if (f->bytes == "CalRGB") return Model::Rgb;
      if (f->bytes == "ICCBased" && a->size() >= 2) {
        SharedObject profile = resolve_object(document, (*a)[1]);
        if (const CosDictionary* d = profile->dictionary_or_stream_dict()) {
          switch (integer_entry(document, *d, "N").value_or(0)) {
            case 1:
              return Model::Gray;
            case 3:
              return Model::Rgb;
            case 4:
              return Model::Cmyk;
            default:
              break;
          }
        }
      }
    }
  }
  return std::unexpected(
      Failure{fmt::format("colour space {} is not supported by this command", describe(*space))});
}

std::expected<std::vector<std::uint8_t>, Failure> palette_bytes(const CosDocument& document,
                                                                const CosObject& lookup) {
  SharedObject value = resolve_object(document, lookup);
  if (const CosString* s = value->as_string())
    return std::vector<std::uint8_t>(s->bytes.begin(), s->bytes.end());
  if (const CosStream* s = value->as_stream()) {
    auto data = decode_stream(*s, palette_limit);
    if (!data) return std::unexpected(Failure{data.error().text()});
    return std::move(*data);
  }
  return std::unexpected(Failure{"the /Indexed lookup is neither a string nor a stream"});
}

std::expected<Layout, Failure> image_layout(const CosDocument& document, const CosStream& stream) {
  const CosDictionary& dict = stream.dict;
  Layout layout;
  auto width = integer_entry(document, dict, "Width");
  auto height = integer_entry(document, dict, "Height");
  if (!width || !height || *width < 0 || *height < 0) {
    return std::unexpected(Failure{"the image has no /Width or /Height"});
  }
  layout.width = static_cast<std::uint64_t>(*width);
  layout.height = static_cast<std::uint64_t>(*height);

  bool bilevel_codec = false;
  if (auto chain = stream_filter_names(stream); chain && !chain->empty()) {
    const auto tag = chain->back().kind.tag;
    bilevel_codec = tag == FilterKind::CCITTFaxDecode || tag == FilterKind::JBIG2Decode;
  }
  const CosObject* mask = dict.get("ImageMask");
  const bool image_mask = mask != nullptr &&
                          resolve_object(document, *mask)->as_boolean() != nullptr &&
                          *resolve_object(document, *mask)->as_boolean();
  auto bits = integer_entry(document, dict, "BitsPerComponent");
  if (image_mask || (!bits && bilevel_codec)) bits = 1;
  if (!bits || (*bits != 1 && *bits != 2 && *bits != 4 && *bits != 8 && *bits != 16)) {
    return std::unexpected(Failure{"the image has no valid /BitsPerComponent"});
  }
  layout.bits = static_cast<unsigned>(*bits);

  const CosObject* space_entry = dict.get("ColorSpace");
  if (image_mask || (space_entry == nullptr && bilevel_codec)) {
    layout.model = Model::Gray;
    return layout;
  }
  if (space_entry == nullptr) return std::unexpected(Failure{"the image has no /ColorSpace"});
  SharedObject space = resolve_object(document, *space_entry);
  if (const CosArray* a = space->as_array(); a != nullptr && a->size() == 4) {
    SharedObject family = resolve_object(document, a->front());
    if (family->is_name("Indexed") || family->is_name("I")) {
      auto base = base_model(document, (*a)[1]);
      if (!base) return std::unexpected(base.error());
      auto hival = object_as_integer(*resolve_object(document, (*a)[2]));
      if (!hival || *hival < 0 || *hival > 255)
        return std::unexpected(Failure{"the /Indexed hival is not 0 to 255"});
      auto palette = palette_bytes(document, (*a)[3]);
      if (!palette) return std::unexpected(palette.error());
      layout.model = *base;
      layout.hival = static_cast<unsigned>(*hival);
      palette->resize((layout.hival + 1) * components_of(*base), 0);
      layout.palette = std::move(*palette);
      if (layout.bits == 16) return std::unexpected(Failure{"an /Indexed image of 16-bit samples"});
      return layout;
    }
  }
  auto model = base_model(document, *space);
  if (!model) return std::unexpected(model.error());
  layout.model = *model;
  return layout;
}

// Sample i of a row of b-bit samples (b at most 16).
unsigned sample_at(std::span<const std::uint8_t> row, std::uint64_t i, unsigned bits) {
  if (bits == 8) return row[i];
  if (bits == 16) return (unsigned{row[2 * i]} << 8) | row[2 * i + 1];
  const std::uint64_t bit = i * bits;
  return (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
}

bool write_all(std::span<const std::uint8_t> bytes) {
  return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
}

int write_netpbm(const Layout& layout, const ByteBuffer& samples) {
  const unsigned colours = layout.palette ? 1 : components_of(layout.model);
  const std::uint64_t row_bits =
      base::saturating_mul<std::uint64_t>(layout.width, std::uint64_t{colours} * layout.bits);
  const std::uint64_t row_bytes = row_bits / 8 + (row_bits % 8 != 0 ? 1 : 0);
  const std::uint64_t rows =
      row_bytes == 0 ? layout.height
                     : std::min<std::uint64_t>(layout.height, samples.size() / row_bytes);
  const unsigned out_components =
      components_of(layout.model) == 1 && layout.palette ? 3 : components_of(layout.model);
  const bool wide = layout.bits == 16;
  const unsigned maxval = wide ? 65535 : 255;

  std::string header;
  if (!layout.palette && layout.model == Model::Gray && layout.bits == 1) {
    header = fmt::format("P4\n{} {}\n", layout.width, rows);
  } else if (out_components == 1) {
    header = fmt::format("P5\n{} {}\n{}\n", layout.width, rows, maxval);
  } else if (out_components == 3) {
    header = fmt::format("P6\n{} {}\n{}\n", layout.width, rows, maxval);
  } else {
    header = fmt::format("P7\nWIDTH {}\nHEIGHT {}\nDEPTH 4\nMAXVAL {}\nTUPLTYPE CMYK\nENDHDR\n",
                         layout.width, rows, maxval);
  }
  if (!write_all(std::span(reinterpret_cast<const std::uint8_t*>(header.data()), header.size()))) {
    return fail("cannot write the image");
  }

  std::vector<std::uint8_t> out;
  for (std::uint64_t y = 0; y < rows; ++y) {
    const std::span<const std::uint8_t> row(samples.data() + y * row_bytes, row_bytes);
    out.clear();
    if (header[1] == '4') {
      // PBM has 1 for black; the samples have 0 for black.
      for (std::uint8_t b : row) out.push_back(static_cast<std::uint8_t>(~b));
      if (layout.width % 8 != 0 && !out.empty()) {
        out.back() = static_cast<std::uint8_t>(out.back() & (0xFF00u >> (layout.width % 8)));
      }
    } else if (layout.palette) {
      const std::vector<std::uint8_t>& palette = *layout.palette;
      const unsigned base = components_of(layout.model);
      for (std::uint64_t x = 0; x < layout.width; ++x) {
        const unsigned index = std::min(sample_at(row, x, layout.bits), layout.hival);
        for (unsigned c = 0; c < out_components; ++c)
          out.push_back(palette[index * base + (base == 1 ? 0 : c)]);
      }
    } else if (wide) {
      out.assign(row.begin(),
                 row.begin() + static_cast<std::ptrdiff_t>(layout.width * colours * 2));
    } else {
      const unsigned top = (1u << layout.bits) - 1;
      for (std::uint64_t i = 0; i < layout.width * colours; ++i) {
        out.push_back(static_cast<std::uint8_t>(sample_at(row, i, layout.bits) * 255 / top));
      }
    }
    if (!write_all(out)) return fail("cannot write the image");
  }
  return std::fflush(stdout) == 0 ? 0 : fail("cannot write the image");
}

}  // namespace

int run_image_command(const CosDocument& document, const std::vector<std::string>& args) {
  if (args.size() < 3 || args.size() > 4) return fail("usage: varnosta-cos image FILE N [G]");
  const auto id = tool_args::parse_object_id(std::span(args).subspan(2));
  if (!id) return fail("bad object number or generation");
  const auto [n, g] = *id;
  auto object = get_object_by_id(document, n, g);
  if (!object) return fail(object.error().text());
  const CosStream* stream = (*object)->as_stream();
  if (stream == nullptr) return fail(fmt::format("object {} {} R is not a stream", n, g));

  ImageDecodeBudget budget{image_budget, 0};
  auto samples = decode_image_xobject_data(budget, document, *stream, document.decode_limit());
  if (!samples) return fail(samples.error().text());
  auto layout = image_layout(document, *stream);
  if (!layout) return fail(layout.error().text);
  return write_netpbm(*layout, *samples);
}

}  // namespace varnosta::cos_tool

/*
 * Picks a decoder by the last filter of an image's chain and returns the decoded bytes.
 * decode_image_xobject_data clamps the limit and calls decode_samples, which resolves the
 * parameters and takes the JBIG2, fax or general path; the result then goes through
 * charge_image_pixels. The paths draw on the same budget, so the order of charges decides which
 * step is refused.
 */
#include "pdf/image_data.hpp"

#include "base/checked.hpp"
#include "image/fax_image.hpp"
#include "image/jbig2_image.hpp"
#include "pdf/stream_decode.hpp"

#include <algorithm>

namespace varnosta::pdf {
namespace {

// The value of a parameter, resolved when it is a reference.
SharedObject parameter(const CosDocument& document, const CosDictionary& dict,
                       std::string_view key) {
  const CosObject* value = dict.get(key);
  // A missing key gives a default-made object, so the readers below can dereference the result
  // without a check.
  if (value == nullptr) return share_object(CosObject{});
  return resolve_object(document, *value);
}

bool boolean_parameter(const CosDocument& document, const CosDictionary& dict, std::string_view key,
                       bool fallback) {
  // `b` points into the shared object, which therefore has to stay in scope until the value is
  // copied out.
  SharedObject value = parameter(document, dict, key);
  const bool* b = value->as_boolean();
  return b != nullptr ? *b : fallback;
}

std::int64_t integer_parameter(const CosDocument& document, const CosDictionary& dict,
                               std::string_view key, std::int64_t fallback) {
  SharedObject value = parameter(document, dict, key);
  return object_as_integer(*value).value_or(fallback);
}

PdfResult<ByteBuffer> decode_samples(ImageDecodeBudget& budget, const CosDocument& document,
                                     const CosStream& stream, std::uint64_t limit,
                                     const tovrin::jbig2::Jbig2Decoder& jbig2) {
  const CosStream resolved = stream_with_resolved_parameters(document, stream);
  auto chain = stream_filter_names(resolved);
  if (!chain) return std::unexpected(codec_error_to_pdf_error(chain.error()));

  std::optional<std::uint64_t> height;
  // A height of 0 is a valid size and is passed on; a negative one, or one above 0xFFFFFFFF, is
  // treated as if it were absent.
  if (auto h = dict_get_integer(resolved.dict, "Height"); h && *h >= 0 && *h <= 0xFFFFFFFF) {
    height = static_cast<std::uint64_t>(*h);
  }

  if (!chain->empty() && chain->back().kind.tag == FilterKind::JBIG2Decode) {
    return decode_jbig2_image(budget, document, resolved, *chain, limit, jbig2);
  }
  if (auto fax = read_fax_parameters(document, resolved)) {
    return decode_fax_image(budget, resolved, *chain, *fax, limit, height);
  }
  if (height) {
    // The height goes along as the row hint. The limit isn't clamped here, since
    // decode_image_xobject_data has done so already.
    auto decoded =
        decode_with_image_budget(*chain, resolved.data.bytes(), limit, budget, false, *height);
    if (!decoded) return std::unexpected(codec_error_to_pdf_error(decoded.error()));
    return std::move(*decoded);
  }
  return decode_stream_image_budgeted(resolved, limit, budget);
}

}  // namespace

CosDictionary last_filter_parameters(const CosDocument& document, const CosStream& stream) {
  std::size_t n = 0;
  if (const CosObject* filter = stream.dict.get("Filter")) {
    if (const CosArray* names = filter->as_array()) {
      for (std::size_t i = 0; i < names->size(); ++i) {
        // Takes the position of the last filter that isn't Crypt: [FlateDecode Crypt
        // CCITTFaxDecode] gives 2, and [JBIG2Decode Crypt] gives 0. A Filter that is a single name
        // leaves n at 0.
        if (!(*names)[i].is_name("Crypt")) n = i;
      }
    }
  }
  const CosObject* parms = stream.dict.get("DecodeParms");
  if (parms == nullptr) return {};
  SharedObject value = resolve_object(document, *parms);
  if (const CosArray* items = value->as_array()) {
    // A parameter array shorter than the filter list leaves the later filters without parameters.
    if (n >= items->size()) return {};
    SharedObject item = resolve_object(document, (*items)[n]);
    const CosDictionary* dict = item->dictionary_or_stream_dict();
    return dict != nullptr ? *dict : CosDictionary{};
  }
  const CosDictionary* dict = value->dictionary_or_stream_dict();
  // A lone dictionary belongs to the first filter, so for [FlateDecode CCITTFaxDecode], where n is
  // 1, it is passed over.
  return dict != nullptr && n == 0 ? *dict : CosDictionary{};
}

std::optional<FaxParameters> read_fax_parameters(const CosDocument& document,
                                                 const CosStream& stream) {
  auto chain = stream_filter_names(stream);
  if (!chain || chain->empty() || chain->back().kind.tag != FilterKind::CCITTFaxDecode) {
    return std::nullopt;
  }
  const CosDictionary p = last_filter_parameters(document, stream);
  // The struct's own defaults serve as fallbacks: an entry that is missing or of another type
  // leaves its field as it was.
  FaxParameters fax;
  fax.k = integer_parameter(document, p, "K", fax.k);
  fax.columns = integer_parameter(document, p, "Columns", fax.columns);
  fax.end_of_line = boolean_parameter(document, p, "EndOfLine", fax.end_of_line);
  fax.encoded_byte_align =
      boolean_parameter(document, p, "EncodedByteAlign", fax.encoded_byte_align);
  fax.end_of_block = boolean_parameter(document, p, "EndOfBlock", fax.end_of_block);
  fax.black_is_1 = boolean_parameter(document, p, "BlackIs1", fax.black_is_1);
  return fax;
}

PdfResult<ByteBuffer> decode_image_xobject_data(ImageDecodeBudget& budget,
                                                const CosDocument& document,
                                                const CosStream& stream, std::uint64_t limit) {
  return decode_image_xobject_data(budget, document, stream, limit,
                                   tovrin::jbig2::default_jbig2_decoder());
}

PdfResult<ByteBuffer> decode_image_xobject_data(ImageDecodeBudget& budget,
                                                const CosDocument& document,
                                                const CosStream& stream, std::uint64_t limit,
                                                const tovrin::jbig2::Jbig2Decoder& jbig2) {
  auto samples = decode_samples(budget, document, stream, std::min(limit, max_step_limit), jbig2);
  if (!samples) {
    // The raw-sample test reads the stream as given, before its parameters were resolved, as
    // charge_image_pixels does too. A failure with budget left isn't counted as refused.
    if (budget.remaining == 0 && is_raw_sample_chain(stream)) {
      budget.refused = base::saturating_add<std::uint64_t>(budget.refused, 1);
    }
    return samples;
  }
  return charge_image_pixels(budget, stream, std::move(*samples));
}

}  // namespace varnosta::pdf

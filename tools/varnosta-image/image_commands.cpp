/*
 * Runs the subcommands of an image tool: it detects, probes, decodes and re-encodes image files
 * and lists the directories of a TIFF. run_image_tool picks the command from the first argument,
 * and the command reads its input whole into memory before handing it to the codec library.
 * Results go to stdout or a named file, while messages and metadata go to stderr, so piped pixels
 * stay clean. Codec errors come back as values, are turned into text and end in fail, which gives
 * the exit code. Decoded pixels leave through to_netpbm, which picks the Netpbm variant from the
 * layout and sample type.
 */
#include "image_commands.hpp"

#include "image-codecs/convert_image.hpp"
#include "image-codecs/decode_image.hpp"
#include "image-codecs/encode_image.hpp"
#include "image-codecs/image_format.hpp"
#include "image-codecs/jpeg_image.hpp"
#include "image-codecs/orientation.hpp"
#include "image-codecs/probe_image_size.hpp"
#include "image-codecs/tiff.hpp"

#include <fmt/format.h>
#include <tool_args.hpp>

#include <cstring>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>

namespace varnosta::image_tool {

using namespace varnosta::image;

namespace {

constexpr int exit_error = 2;

const char* usage_text =
    "usage: varnosta-image COMMAND ARGS\n"
    "  detect FILE                     the format's name, or none\n"
    "  probe FILE                      WIDTH HEIGHT from the header alone, or why not\n"
    "  decode FILE [--keep-orientation] [--page N]\n"
    "                                  the pixels as Netpbm (floats as PFM) on stdout, metadata\n"
    "                                  on stderr; --page decodes directory N of a TIFF\n"
    "  tiff FILE                       the directories of a TIFF, one a line, then whether the\n"
    "                                  walk is complete\n"
    "  exif FILE OUT                   the image's Exif block (a TIFF's rebuilt one) into OUT\n"
    "  encode IN OUT --to png|jpeg [--quality N] [--mode 0|1|2] [--compression 0-3]\n"
    "         [--interlace] [--no-subsampling] [--no-icc] [--no-metadata] [--stereo 0|1|2]\n"
    "  jpeg FILE [--max-pixels N] [--max-alloc N] [--adobe T]\n"
    "                                  the JPEG decoder alone: Netpbm on stdout, incomplete on stderr\n";

}  // namespace

// Hands out the text that is otherwise local to this source file, the same text that wrong
// arguments print on stderr.
const char* image_tool_usage() { return usage_text; }

namespace {

// The limits of the header probe: large enough for any real image.
DecodeLimits tool_limits(bool keep_orientation) {
  // Shared by decode_file, decode_tiff_page and run_jpeg. The values are matched to the members of
  // DecodeLimits by position, so a change of order there must be followed here. The shifts are
  // done in 64 bits because 8 << 30 is 8,589,934,592, too large for a 32-bit int.
  return DecodeLimits{std::uint64_t{1} << 30, std::uint64_t{8} << 30, 262144, 262144, keep_orientation};
}

// nullopt means the file could not be opened; an empty file gives an empty vector and is left for
// the decoders to refuse. Binary mode and the streambuf iterators keep every byte as it is, where
// formatted reading would skip whitespace.
std::optional<std::vector<std::uint8_t>> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The flush is part of the result: fwrite may only fill the buffer, and an error such as a full
// disk would otherwise show up after success had been reported. An empty span counts as written.
bool write_all(std::FILE* out, std::span<const std::uint8_t> bytes) {
  return std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size() && std::fflush(out) == 0;
}

// Prints the message and returns the error code, so that a command can report and leave in one
// statement.
int fail(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  return exit_error;
}

// Read, detect, decode: each step that fails ends with a text ready for fail. The format comes
// from the bytes alone, so a wrong file extension does no harm.
std::expected<DecodedImage, std::string> decode_file(const std::string& path, bool keep_orientation) {
  const auto bytes = read_file(path);
  if (!bytes) return std::unexpected(fmt::format("cannot read {}", path));
  const auto format = detect_image_format(*bytes);
  if (!format) return std::unexpected(fmt_image_error(image_error_unrecognized()));
  auto image = decode_image(*format, *bytes, tool_limits(keep_orientation));
  if (!image) return std::unexpected(fmt_image_error(image.error()));
  return std::move(*image);
}

// `decode FILE --page N`: directory N of a TIFF, turned by its own
// Orientation unless the stored order is asked for.
std::expected<DecodedImage, std::string> decode_tiff_page(const std::string& path, std::size_t page,
                                                          bool keep_orientation) {
  const auto bytes = read_file(path);
  if (!bytes) return std::unexpected(fmt::format("cannot read {}", path));
  const DecodeLimits limits = tool_limits(keep_orientation);
  // Goes straight to the TIFF decoder without detecting the format first. That decoder is given
  // only the page, so the orientation is applied as a step of its own below, with the same limits,
  // because they carry the keep_orientation choice.
  auto image = decode_tiff(*bytes, page, limits);
  if (!image) return std::unexpected(fmt_image_error(image.error()));
  auto turned = finish_decoded_image(std::move(*image), tiff_page_orientation(*bytes, page), limits);
  if (!turned) return std::unexpected(fmt_image_error(turned.error()));
  return std::move(*turned);
}

// Parses as unsigned and checks the range before narrowing, since a direct cast would turn 300
// into 44. max must not exceed 255 for the cast to keep the value; the callers pass 2, 3 and 255.
std::optional<std::uint8_t> small_number(const std::string& text, unsigned max) {
  const auto v = tool_args::parse_number<unsigned>(text);
  if (!v || *v > max) return std::nullopt;
  return static_cast<std::uint8_t>(*v);
}

// args[0] is the command and args[1] the file, which run_image_tool has made sure of, so options
// start at index 2.
int run_decode(const std::vector<std::string>& args) {
  bool keep = false;
  // Optional so that --page 0 differs from no --page at all: the first goes to decode_tiff_page,
  // the second to decode_file with format detection.
  std::optional<std::size_t> page;
  for (std::size_t i = 2; i < args.size(); ++i) {
    if (args[i] == "--keep-orientation") {
      keep = true;
    } else if (args[i] == "--page" && i + 1 < args.size()) {
      // The increment takes the value along, so the loop doesn't read it as an option. A --page at
      // the very end has no value and falls to the usage text.
      const std::string& text = args[++i];
      const auto n = tool_args::parse_number<std::size_t>(text);
      if (!n) return fail(fmt::format("--page: {} is no page number", text));
      page = *n;
    } else {
      return fail(usage_text);
    }
  }
  auto image = page ? decode_tiff_page(args[1], *page, keep) : decode_file(args[1], keep);
  if (!image) return fail(image.error());
  // The description goes to stderr because stdout carries the pixels and must hold nothing else.
  std::fputs(describe_image(*image).c_str(), stderr);
  // Matches the choice in to_netpbm: float samples are written as PFM, which loses alpha, while
  // integer samples keep theirs in a P7 file.
  if ((image->sample_type() == SampleType::F16 || image->sample_type() == SampleType::F32) && has_alpha(image->layout())) {
    std::fputs("alpha dropped: PFM has no alpha channel\n", stderr);
  }
  if (!write_all(stdout, to_netpbm(*image))) return fail("cannot write the image");
  return 0;
}

// Prints one line per directory from the structure that probe_tiff_header returns, without
// decoding pixels. The text is gathered first and written at the end.
int run_tiff(const std::string& path) {
  const auto bytes = read_file(path);
  if (!bytes) return fail(fmt::format("cannot read {}", path));
  const auto structure = probe_tiff_header(*bytes);
  if (!structure) return fail(fmt_image_error(structure.error()));
  std::string out;
  for (std::size_t i = 0; i < structure->pages.size(); ++i) {
    // The number printed is the index in this list, and "-" stands for a missing parent or
    // photometric value, so that every line has the same fields in the same order.
    const TiffPageInfo& p = structure->pages[i];
    out += fmt::format(
        "page {}: parent {} offset {} kind {} width {} height {} photometric {} bits {} compression {} tiled {} "
        "planar {}\n",
        i, p.parent ? fmt::format("{}", *p.parent) : "-", p.offset, static_cast<unsigned>(p.kind), p.width, p.height,
        p.photometric ? fmt::format("{}", *p.photometric) : "-", p.bits_per_sample, p.compression,
        p.tiled ? "yes" : "no", p.planar ? "yes" : "no");
  }
  // Comes last and is printed for an incomplete walk too, with exit code 0: the pages found up to
  // then are still listed.
  out += fmt::format("complete {}\n", structure->complete ? "yes" : "no");
  std::fputs(out.c_str(), stdout);
  return 0;
}

int run_exif(const std::string& path, const std::string& out_path) {
  // The whole image is decoded to get at its metadata, so a file whose pixels fail to decode gives
  // no Exif either. The true asks for the stored orientation.
  auto image = decode_file(path, true);
  if (!image) return fail(image.error());
  if (!image->metadata.exif) return fail("the image has no Exif block");
  // Opened only once there is a block to write, because "wb" empties an existing file at once.
  std::FILE* out = std::fopen(out_path.c_str(), "wb");
  if (out == nullptr) return fail(fmt::format("cannot write {}", out_path));
  const bool ok = write_all(out, *image->metadata.exif);
  // fclose stands first in the condition so that the file is closed even when the write failed.
  // Its own result matters too, as closing can still report a write error.
  if (std::fclose(out) != 0 || !ok) return fail(fmt::format("cannot write {}", out_path));
  return 0;
}

// The count is checked here because run_image_tool passes encode on with any number of arguments.
// IN and OUT are args[1] and args[2], and options follow from index 3.
int run_encode(const std::vector<std::string>& args) {
  if (args.size() < 3) return fail(usage_text);
  EncodeOptions options;
  std::optional<ImageFormat> format;
  for (std::size_t i = 3; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the next argument as the option's value by moving i forward. It gives nullopt when
    // there is no next argument, when it is no number, or when it is above max.
    auto value = [&](unsigned max) -> std::optional<std::uint8_t> {
      if (i + 1 >= args.size()) return std::nullopt;
      return small_number(args[++i], max);
    };
    std::optional<std::uint8_t> n;
    if (a == "--to" && i + 1 < args.size()) {
      const std::string& to = args[++i];
      if (to == "png") format = ImageFormat::Png;
      if (to == "jpeg" || to == "jpg") format = ImageFormat::Jpeg;
      if (!format) return fail(fmt::format("--to: png or jpeg, not {}", to));
    } else if (a == "--quality" && (n = value(255))) {
      options.jpeg_quality = *n;
    } else if (a == "--mode" && (n = value(2))) {
      options.jpeg_mode = *n;
    } else if (a == "--compression" && (n = value(3))) {
      options.png_compression = *n;
    } else if (a == "--stereo" && (n = value(2))) {
      options.stereo_mode = *n;
    } else if (a == "--interlace") {
      options.interlaced = true;
    } else if (a == "--no-subsampling") {
      options.chroma_subsampling = false;
    } else if (a == "--no-icc") {
      options.embed_icc = false;
    } else if (a == "--no-metadata") {
      options.keep_metadata = false;
    } else {
      return fail(fmt::format("unknown or incomplete option {}\n{}", a, usage_text));
    }
  }
  // Checked before the input is read, so a forgotten --to costs no decoding.
  if (!format) return fail("--to png or --to jpeg is required");
  auto image = decode_file(args[1], false);
  if (!image) return fail(image.error());
  auto encoded = encode_image(*image, *format, options);
  if (!encoded) return fail(fmt_image_error(encoded.error()));
  // IN has been read and OUT encoded in memory by now. A failed decode or encode therefore leaves
  // an existing OUT as it was, and both may name the same file.
  std::FILE* out = std::fopen(args[2].c_str(), "wb");
  if (out == nullptr) return fail(fmt::format("cannot write {}", args[2]));
  const bool ok = write_all(out, *encoded);
  if (std::fclose(out) != 0 || !ok) return fail(fmt::format("cannot write {}", args[2]));
  return 0;
}

using tool_args::parse_number;

// `jpeg FILE [--max-pixels N] [--max-alloc N] [--adobe T]`: decode_jpeg
// alone, without the image route's metadata, checks or orientation; the
// Adobe transform is the caller's to give.
int run_jpeg(const std::vector<std::string>& args) {
  if (args.size() < 2) return fail(usage_text);
  const DecodeLimits defaults = tool_limits(true);
  // Only the pixel and allocation limits are taken over from the shared defaults; the options
  // below can replace either one.
  jpeg::JpegLimits limits{defaults.max_pixels, defaults.max_alloc};
  // Presence is kept apart from the value, because --adobe 0 states a transform of 0, which is not
  // the same as stating none.
  bool adobe_present = false;
  std::uint8_t adobe_transform = 0;
  // Every option takes a value: they come in pairs.
  for (std::size_t i = 2; i < args.size(); i += 2) {
    const std::string& a = args[i];
    // Empty when the value is missing or is no number. Each branch below tests n, so the 0 that
    // value falls back to is not used as a setting. An option left alone at the end ends in the
    // error branch for the same reason.
    const std::optional<std::uint64_t> n = i + 1 < args.size() ? parse_number(args[i + 1]) : std::nullopt;
    const std::uint64_t value = n.value_or(0);
    if (a == "--max-pixels" && n) {
      limits.max_pixels = value;
    } else if (a == "--max-alloc" && n) {
      limits.max_alloc = value;
    } else if (a == "--adobe" && n && value <= 255) {
      adobe_present = true;
      adobe_transform = static_cast<std::uint8_t>(value);
    } else {
      return fail(fmt::format("unknown or incomplete option {}\n{}", a, usage_text));
    }
  }
  const auto bytes = read_file(args[1]);
  if (!bytes) return fail(fmt::format("cannot read {}", args[1]));
  auto decoded = jpeg::decode_jpeg(*bytes, limits, adobe_present, adobe_transform);
  if (!decoded) return fail(fmt_image_error(image_error_from_jpeg(decoded.error())));
  // Read before decoded is moved from on the next line.
  const bool incomplete = decoded->incomplete;
  const auto image = decoded_image_from_jpeg(std::move(*decoded));
  if (!image) return fail(fmt_image_error(image.error()));
  // A partly decoded image is still written and the exit code is still 0; this word on stderr is
  // the only sign of it.
  if (incomplete) std::fputs("incomplete\n", stderr);
  if (!write_all(stdout, to_netpbm(*image))) return fail("cannot write the image");
  return 0;
}

}  // namespace

namespace {

// Float samples as PFM: little-endian, rows bottom to top, gray or RGB.
std::vector<std::uint8_t> to_pfm(const DecodedImage& source) {
  // Alpha is left out of the test, so gray with alpha stays gray. Every other layout is turned
  // into RGB, as PFM knows only these two.
  const bool gray = without_alpha(source.layout()) == ChannelLayout::Gray;
  const ChannelLayout layout = gray ? ChannelLayout::Gray : ChannelLayout::Rgb;
  std::optional<DecodedImage> converted;
  // Converts only when something has to change: half floats are widened, alpha is dropped and
  // other colour layouts become RGB. A plain gray or RGB F32 image is used directly, without a
  // copy.
  if (layout != source.layout() || source.sample_type() != SampleType::F32) {
    converted = convert_image(source, layout, SampleType::F32);
  }
  const DecodedImage& image = converted ? *converted : source;
  // The sign of the scale gives the byte order, and negative means little-endian. A gray image 2
  // wide and 3 high starts with "Pf", "2 3" and "-1.0", each on its own line.
  const std::string header = fmt::format("{}\n{} {}\n-1.0\n", gray ? "Pf" : "PF", image.width(), image.height());
  std::vector<std::uint8_t> out(header.begin(), header.end());
  // The width is widened to size_t before the multiplication so that large rows don't overflow 32
  // bits. An RGB row of 100 pixels takes 100 * 12 = 1200 bytes.
  const std::size_t row = std::size_t{image.width()} * image.bytes_per_pixel();
  const auto pixels = image.pixels();
  // The decrement sits in the condition because r is unsigned: a height of 3 visits rows 2, 1 and
  // 0, and a height of 0 visits none.
  for (std::uint32_t r = image.height(); r-- > 0;) {
    const auto bytes = pixels.subspan(r * row, row);
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
      std::uint32_t v;
      std::memcpy(&v, bytes.data() + i, 4);
      // Shifting out the low byte first gives little-endian output on any host. The sample 1.0 has
      // the bits 3F800000 and is written as 00 00 80 3F.
      for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
    }
  }
  return out;
}

}  // namespace

// Float samples go to PFM. For integers, gray and RGB become P5 and P6, and the other layouts
// become P7, which can name its channels. The sample type is kept, so 16-bit input stays 16-bit.
std::vector<std::uint8_t> to_netpbm(const DecodedImage& source) {
  if (source.sample_type() == SampleType::F16 || source.sample_type() == SampleType::F32) return to_pfm(source);
  ChannelLayout layout = source.layout();
  // Lab has no tuple type below, so it is converted to RGB first, with its alpha kept if it has
  // one.
  if (without_alpha(layout) == ChannelLayout::Lab) layout = has_alpha(layout) ? ChannelLayout::Rgba : ChannelLayout::Rgb;
  SampleType type = source.sample_type();
  std::optional<DecodedImage> converted;
  if (layout != source.layout() || type != source.sample_type()) converted = convert_image(source, layout, type);
  const DecodedImage& image = converted ? *converted : source;
  const unsigned maxval = type == SampleType::U16 ? 65535 : 255;
  std::string header;
  switch (layout) {
    case ChannelLayout::Gray: header = fmt::format("P5\n{} {}\n{}\n", image.width(), image.height(), maxval); break;
    case ChannelLayout::Rgb: header = fmt::format("P6\n{} {}\n{}\n", image.width(), image.height(), maxval); break;
    // A layout that the chain below doesn't name is labelled CMYK_ALPHA, so a new one needs its
    // own arm here. An 8-bit RGBA image of 4 by 2 gets WIDTH 4, HEIGHT 2, DEPTH 4, MAXVAL 255 and
    // RGB_ALPHA.
    default: {
      const char* tuple = layout == ChannelLayout::GrayA  ? "GRAYSCALE_ALPHA"
                          : layout == ChannelLayout::Rgba ? "RGB_ALPHA"
                          : layout == ChannelLayout::Cmyk ? "CMYK"
                                                          : "CMYK_ALPHA";
      header = fmt::format("P7\nWIDTH {}\nHEIGHT {}\nDEPTH {}\nMAXVAL {}\nTUPLTYPE {}\nENDHDR\n", image.width(),
                           image.height(), channel_count(layout), maxval, tuple);
    }
  }
  std::vector<std::uint8_t> out(header.begin(), header.end());
  const auto pixels = image.pixels();
  // Marks where the header ends, so that the byte swap below leaves the header text alone.
  const std::size_t at = out.size();
  out.insert(out.end(), pixels.begin(), pixels.end());
  if (type == SampleType::U16) {
    // Netpbm samples are big-endian.
    for (std::size_t i = at; i + 1 < out.size(); i += 2) {
      std::uint16_t v;
      // The sample is copied out in host order before its two bytes are overwritten. 0x1234 then
      // becomes 12 34 whatever the host's byte order.
      std::memcpy(&v, out.data() + i, 2);
      out[i] = static_cast<std::uint8_t>(v >> 8);
      out[i + 1] = static_cast<std::uint8_t>(v);
    }
  }
  return out;
}

// One line per item, and items the image doesn't have are left out, so only the size line is
// certain to appear. Profiles and metadata blocks are given by their size in bytes, not their
// content.
std::string describe_image(const DecodedImage& image) {
  std::string out = fmt::format("size: {}x{} {} {}\n", image.width(), image.height(), layout_name(image.layout()),
                                sample_type_name(image.sample_type()));
  const ImageMetadata& m = image.metadata;
  if (image.icc_profile) out += fmt::format("icc profile: {} bytes\n", image.icc_profile->size());
  if (m.exif) out += fmt::format("exif: {} bytes\n", m.exif->size());
  if (m.xmp) out += fmt::format("xmp: {} bytes\n", m.xmp->size());
  if (m.photoshop_resources) out += fmt::format("photoshop resources: {} bytes\n", m.photoshop_resources->size());
  if (m.resolution.present()) out += fmt::format("resolution: {} x {} dpi\n", m.resolution.x, m.resolution.y);
  for (const auto& [key, value] : m.text_properties) out += fmt::format("text: {}: {}\n", key, value);
  // Each note prints its kind as a number and all four values, whether or not that kind uses them.
  for (const FidelityNote& n : image.notes) {
    out += fmt::format("note: kind {} {} {} {} {} {}\n", static_cast<unsigned>(n.kind), format_name(n.format),
                       n.values[0], n.values[1], n.values[2], n.values[3]);
  }
  return out;
}

// Commands with a fixed number of arguments are matched together with their count, so a wrong
// count falls through to the usage text just like an unknown command. decode, encode and jpeg take
// options and check the rest themselves.
int run_image_tool(const std::vector<std::string>& args) {
  if (args.empty()) return fail(usage_text);
  const std::string& command = args[0];
  if (command == "detect" && args.size() == 2) {
    const auto bytes = read_file(args[1]);
    if (!bytes) return fail(fmt::format("cannot read {}", args[1]));
    const auto format = detect_image_format(*bytes);
    // An unknown format is an answer here, not an error: it prints none and returns 0. The name is
    // copied into a std::string to get a terminated text for printf, and that copy lives until the
    // call is over.
    std::printf("%s\n", format ? std::string(format_name(*format)).c_str() : "none");
    return 0;
  }
  if (command == "decode" && args.size() >= 2) return run_decode(args);
  if (command == "tiff" && args.size() == 2) return run_tiff(args[1]);
  if (command == "exif" && args.size() == 3) return run_exif(args[1], args[2]);
  if (command == "probe" && args.size() == 2) {
    const auto bytes = read_file(args[1]);
    if (!bytes) return fail(fmt::format("cannot read {}", args[1]));
    // Works from the bytes without decoding pixels. Unlike detect, a file it can't size ends with
    // a message and the error code.
    const auto size = probe_image_size(*bytes);
    if (!size) return fail(fmt_image_error(size.error()));
    std::printf("%u %u\n", size->width, size->height);
    return 0;
  }
  if (command == "encode") return run_encode(args);
  if (command == "jpeg") return run_jpeg(args);
  return fail(usage_text);
}

}  // namespace varnosta::image_tool

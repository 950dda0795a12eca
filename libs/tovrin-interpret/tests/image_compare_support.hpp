/*
 * Decodes a PDF's images twice, through this library and through the pdfimages program, and
 * reports where the pixels differ. compare_file_images drives it: list_images parses the listing
 * into rows, a row that can be compared is matched to a netpbm file that pdfimages wrote into a
 * temporary directory, read_netpbm turns that file into 8-bit samples, and the same object is
 * loaded and decoded here. Mismatches become text in Comparison rather than test failures, so the
 * calling test decides what to do with them.
 */
#pragma once

// Decoded images of a file compared with what `pdfimages` writes for them.

#include "tovrin-interpret/image.hpp"
#include "tovrin-interpret/interpret.hpp"

#include <base_testing/read_file.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include "tovrin-syntax/document.hpp"
#include "tovrin-syntax/xref.hpp"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace tovrin::interpret::testing {

// A netpbm file as pdfimages writes it: P4, P5 or P6.
struct Netpbm {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int channels = 0;
  std::vector<std::uint8_t> samples;  // 8-bit, channels per pixel
};

// Reads the header token by token and then the raster. Returns none for another magic or for a P5
// or P6 raster shorter than the header promises; a short P4 raster has its missing pixels filled
// with white instead.
inline std::optional<Netpbm> read_netpbm(const std::filesystem::path& path) {
  const auto bytes = base_testing::read_file_bytes(path);
  std::size_t at = 0;
  auto token = [&]() {
    while (at < bytes.size() && (std::isspace(bytes[at]) || bytes[at] == '#')) {
      if (bytes[at] == '#') {
        while (at < bytes.size() && bytes[at] != '\n') ++at;
      } else {
        ++at;
      }
    }
    std::string t;
    while (at < bytes.size() && !std::isspace(bytes[at])) t.push_back(static_cast<char>(bytes[at++]));
    return t;
  };
  const std::string magic = token();
  Netpbm image;
  image.width = static_cast<std::uint32_t>(std::stoul(token()));
  image.height = static_cast<std::uint32_t>(std::stoul(token()));
  if (magic != "P4") token();  // maxval
  // Just one byte separates the header from the raster, and token() has left it unread. Skipping
  // white space in general would eat raster bytes that happen to be 0x0A or 0x20.
  ++at;
  const std::size_t pixels = std::size_t{image.width} * image.height;
  if (magic == "P4") {
    image.channels = 1;
    // P4 rows are padded to whole bytes, with the leftmost pixel in the top bit and 1 meaning
    // black. At width 10 a row takes (10 + 7) / 8 = 2 bytes, and pixel 9 is bit 7 - 1 = 6 of the
    // second.
    const std::size_t row = (image.width + 7) / 8;
    for (std::uint32_t y = 0; y < image.height; ++y) {
      for (std::uint32_t x = 0; x < image.width; ++x) {
        const std::size_t byte = at + y * row + x / 8;
        const bool black = byte < bytes.size() && (bytes[byte] >> (7 - x % 8)) & 1;
        image.samples.push_back(black ? 0 : 255);
      }
    }
    return image;
  }
  image.channels = magic == "P6" ? 3 : magic == "P5" ? 1 : 0;
  if (image.channels == 0 || bytes.size() < at + pixels * image.channels) return std::nullopt;
  image.samples.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                       bytes.begin() + static_cast<std::ptrdiff_t>(at + pixels * image.channels));
  return image;
}

// A PAM file (P7) with 8-bit samples; none for anything else.
inline std::optional<Netpbm> read_pam(const std::filesystem::path& path) {
  const auto bytes = base_testing::read_file_bytes(path);
  const std::string text(bytes.begin(), bytes.end());
  const std::size_t end = text.find("ENDHDR\n");
  if (!text.starts_with("P7\n") || end == std::string::npos) return std::nullopt;
  // Past the three bytes of the magic line the header is read as key and value pairs; other keys,
  // such as TUPLTYPE, are passed over.
  std::istringstream header(text.substr(3, end - 3));
  Netpbm image;
  std::string key;
  std::string value;
  while (header >> key >> value) {
    if (key == "WIDTH") image.width = static_cast<std::uint32_t>(std::stoul(value));
    if (key == "HEIGHT") image.height = static_cast<std::uint32_t>(std::stoul(value));
    if (key == "DEPTH") image.channels = std::stoi(value);
    if (key == "MAXVAL" && value != "255") return std::nullopt;
  }
  const std::size_t at = end + 7;
  const std::size_t size = std::size_t{image.width} * image.height * static_cast<std::size_t>(image.channels);
  if (image.channels <= 0 || bytes.size() < at + size) return std::nullopt;
  image.samples.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                       bytes.begin() + static_cast<std::ptrdiff_t>(at + size));
  return image;
}

// One line of `pdfimages -list`.
struct ListedImage {
  int page = 0;
  int num = 0;
  std::string type;
  std::string color;
  int components = 0;
  std::string enc;
  int object = 0;
};

// The heading and the dashed rule under it fail to parse as a page number and are dropped, as is a
// line with too few fields. A row beginning "2 5 image 640 480 rgb 3 8 jpeg no 12 0" gives page 2,
// num 5, three components, enc jpeg and object 12.
inline std::vector<ListedImage> list_images(const std::string& path) {
  const auto listed = base_testing::run_command("pdfimages -list " + base_testing::shell_quote(path), 60,
                                                base_testing::ErrorOutput::discarded);
  std::vector<ListedImage> out;
  std::istringstream lines(listed.output);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    ListedImage image;
    std::string width, height, bpc, interp, object;
    if (!(fields >> image.page >> image.num >> image.type >> width >> height >> image.color >> image.components >>
          bpc >> image.enc >> interp >> object)) {
      continue;
    }
    // Inline images have "[inline]" where others have the object number.
    image.object = object == "[inline]" ? 0 : std::atoi(object.c_str());
    out.push_back(image);
  }
  return out;
}

struct Comparison {
  // Images whose pixels were compared, including those that turned out different. A missing file,
  // a failed decode or a wrong size adds a difference without counting here.
  std::size_t compared = 0;
  std::vector<std::string> differences;
  std::vector<std::string> left_out;
};

// Each image XObject of the file against pdfimages' file for it: exact but
// for DCT (within 2 levels).
inline Comparison compare_file_images(const std::string& path) {
  Comparison result;
  auto doc = syntax::syntax_pdf_open(
      std::make_shared<const std::vector<std::uint8_t>>(base_testing::read_file_bytes(path)), {});
  // A file the syntax layer cannot open has no images to compare here.
  if (!doc) return result;
  base_testing::TempDir dir("tovrin-images");
  for (const ListedImage& listed : list_images(path)) {
    if (listed.type != "image" && listed.type != "stencil") continue;
    if (listed.object == 0) continue;  // inline
    const std::string name = std::to_string(listed.page) + "-" + std::to_string(listed.num);
    // CMYK, Lab, Separation and DeviceN convert through this build's own
    // colour code, which is not poppler's: those are left out.
    if (listed.color != "gray" && listed.color != "rgb" && listed.color != "icc" && listed.color != "index") {
      result.left_out.push_back(name + " " + listed.color);
      continue;
    }
    // An ICC space of four components is a CMYK one (poppler lists a
    // DeviceCMYK image under a DefaultCMYK profile so): left out as well.
    if (listed.color == "icc" && listed.components == 4) {
      result.left_out.push_back(name + " icc cmyk");
      continue;
    }
    const std::string prefix = (dir / ("p" + std::to_string(listed.page))).string();
    // pdfimages runs once per page: its first output is numbered 000, in whichever of the three
    // formats, and its presence means that an earlier row already had the page extracted.
    if (!std::filesystem::exists(prefix + "-000.ppm") && !std::filesystem::exists(prefix + "-000.pgm") &&
        !std::filesystem::exists(prefix + "-000.pbm")) {
      base_testing::run_command("pdfimages -f " + std::to_string(listed.page) + " -l " + std::to_string(listed.page) +
                                    " " + base_testing::shell_quote(path) + " " + base_testing::shell_quote(prefix),
                                120, base_testing::ErrorOutput::discarded);
    }
    // Numbered within the page's run.
    std::optional<Netpbm> theirs;
    bool bilevel = false;
    // The listing numbers images over the whole file, while a run limited to one page starts again
    // at 000. If page 2 holds numbers 3, 4 and 5, image 5 has two rows before it and is found as
    // p2-002. Rows of inline images and masks count too, since pdfimages writes files for them.
    int index = 0;
    for (const ListedImage& other : list_images(path)) {
      if (other.page != listed.page) continue;
      if (other.num == listed.num) break;
      ++index;
    }
    char number[16];
    std::snprintf(number, sizeof number, "-%03d", index);
    for (const char* ext : {".ppm", ".pgm", ".pbm"}) {
      const std::string file = prefix + number + ext;
      if (std::filesystem::exists(file)) {
        theirs = read_netpbm(file);
        bilevel = std::string_view(ext) == ".pbm";
      }
    }
    if (!theirs) {
      result.differences.push_back(name + ": pdfimages wrote nothing");
      continue;
    }
    const syntax::ObjectId id{listed.object, 0};
    auto stream = syntax::syntax_resolve_typed<syntax::SyntaxStream>(*doc->xref, id, syntax::SyntaxContext(doc->xref));
    ImageLoadContext load;
    // New caches and limits for each image keep one image's decoding from using up the budget of
    // the next.
    load.handles = create_shared_caches();
    load.limits = std::make_shared<RunLimits>();
    reset_run_limits(*load.limits, default_settings().image_budget);
    auto image = stream ? load_image_xobject(*stream, load) : std::nullopt;
    if (!image) {
      result.differences.push_back(name + ": not read");
      continue;
    }
    // The listing says just "index" for an Indexed space, so its base is known only once the image
    // is loaded. A base outside gray, RGB and ICC is left out like the direct spaces above.
    if (image->color_space && image->color_space->indexed() && image->color_space->base &&
        image->color_space->base->family != ColorFamily::DeviceGray &&
        image->color_space->base->family != ColorFamily::DeviceRGB &&
        image->color_space->base->family != ColorFamily::IccBased) {
      result.left_out.push_back(name + " index over " + std::string(color_family_name(image->color_space->base->family)));
      continue;
    }
    // pdfimages writes a 1-bit Indexed image as its raw bits, whatever
    // the lookup holds.
    if (bilevel && image->color_space && image->color_space->indexed()) {
      result.left_out.push_back(name + " 1-bit index");
      continue;
    }
    std::vector<std::uint8_t> ours;
    int channels = 1;
    if (image->decodes_as_mask) {
      auto mask = decode_alpha_mask_uncached(*image);
      if (!mask) {
        result.differences.push_back(name + ": mask does not decode");
        continue;
      }
      // pdfimages writes the samples: painted (alpha 255) as black.
      for (std::uint8_t a : mask->alpha) ours.push_back(static_cast<std::uint8_t>(255 - a));
    } else {
      auto decoded = decode_interp_image_uncached(*image);
      if (!decoded) {
        result.differences.push_back(name + ": does not decode");
        continue;
      }
      ours = decoded->pixels;
      channels = decoded->kind == DecodedImageKind::Rgb8 ? 3 : 1;
    }
    // JPEG decoders may round differently in the inverse transform and the colour conversion,
    // hence two levels; other encodings have to match exactly.
    const int tolerance = listed.enc == "jpeg" ? 2 : 0;
    const std::size_t pixels = std::size_t{theirs->width} * theirs->height;
    // Checked before the loop below, which indexes ours by their pixel count.
    if (ours.size() != pixels * channels) {
      result.differences.push_back(name + ": size differs");
      continue;
    }
    int worst = 0;
    for (std::size_t p = 0; p < pixels; ++p) {
      for (int c = 0; c < theirs->channels; ++c) {
        // A gray image of ours is held against each channel of an RGB file: 128 here against 128,
        // 128, 130 there gives a worst difference of 2, which passes for JPEG and fails otherwise.
        const int mine = ours[p * channels + (channels == 1 ? 0 : c)];
        worst = std::max(worst, std::abs(mine - theirs->samples[p * theirs->channels + c]));
      }
    }
    if (worst > tolerance) result.differences.push_back(name + ": differs by " + std::to_string(worst));
    ++result.compared;
  }
  return result;
}

}  // namespace tovrin::interpret::testing

// varnosta-xfa: a developer tool over the XFA reader and the template
// model. Prints the element tree, the expanded template, the model and the
// SOM paths of an XDP or packet text, and the packets, data and layout
// record of a PDF, in forms that outside tools can be compared with.
#include "base/command_line.hpp"
#include "base/file_bytes.hpp"
#include "pdf/full_save.hpp"
#include "pdf/open_document.hpp"
#include "xfa/packet_text.hpp"
#include "xfa/packets.hpp"
#include "import_commands.hpp"
#include "layout_commands.hpp"
#include "layout_form_command.hpp"
#include "objects_command.hpp"
#include "relayout_command.hpp"
#include "strip_commands.hpp"
#include "write_form_command.hpp"
#include "xfa_commands.hpp"

#include <fmt/format.h>
#include <tool_args.hpp>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int exit_error = 2;

// Printed by a help request and, on stderr, by usage(). A new command has to be added in step
// here, in the argument count and in the dispatch of main, with pdf_command as well if it reads a
// PDF.
const char* usage_text =
    "usage: varnosta-xfa COMMAND FILE [ARGS]\n"
    "  xml FILE [--dump]   the element tree (counts, or one JSON line per element)\n"
    "  depth FILE          the deepest element nesting\n"
    "  expand FILE         the template with its prototypes resolved; warnings on stderr\n"
    "  template FILE       the template model as JSON, then its warnings\n"
    "  fields FILE         every field, exclusion group and member with its SOM path and id\n"
    "  som FILE PATH       the data path of a SOM text\n"
    "  packets PDF         the packets of a PDF's XFA entry: [name, text] a line\n"
    "  datasets PDF        each data value of the form: path, tab, text as JSON\n"
    "  layout-record PDF   the engine's record of a laid-out form\n"
    "  write-form PDF FORM.json OUT  a laid-out form (pages, items by kind) written into PDF as static pages\n"
    "  inputs PDF          the pictures the file keeps for the form, and the objects its overrides change\n"
    "  status PDF          the XFA form's flags and kind (dynamic, static, laid-out; none without XFA)\n"
    "  som-map PDF         each written field's SOM path and full field name\n"
    "  strip PDF OUT       takes the XFA out, prints what went with it, saves OUT\n"
    "  objects PDF         the objects the form's scripts see and the scripts, as JSON\n"
    "  relayout PDF OUT    lays the form out again in place of the fields an earlier\n"
    "                      layout wrote, saved as OUT; prints pages, fields, the packets'\n"
    "                      text length and warnings\n"
    "  layout PDF OUT [--dump FORM.json]\n"
    "                      lays the dynamic form out into static pages, saved as OUT;\n"
    "                      prints pages, fields and warnings; the dump is write-form's JSON\n"
    "  write PDF EDITS.json OUT\n"
    "                      applies data edits (values, remove, replace-data, typed-content)\n"
    "                      to the datasets packet and saves the result as OUT\n"
    "  import PDF DATA OUT imports an XML data file (XDP, datasets, data or a data root)\n"
    "                      into the datasets packet, saved as OUT\n"
    "  picture PDF PATH TYPE FILE OUT\n"
    "                      sets the image file as the picture of the data node at PATH\n"
    "                      (Base64 with the content type), saved as OUT\n"
    "  carry PDF OUT       carries the AcroForm values into the XFA data, saved as OUT\n"
    "  values PDF          the value each AcroForm field gets from the XFA data\n"
    "  passwords PDF [OUT] the typed passwords of the data; with OUT, cleared and saved\n"
    "  date PICTURES OUTPUT VALUE\n"
    "                      the date read in the first of the pictures (|-separated)\n"
    "                      that reads it exactly, written in the output picture\n"
    "  af-date format|parse VALUE PATTERN\n"
    "                      a stored date written in a field pattern, or a typed one\n"
    "                      read back (VALUE - reads one a line from stdin)\n"
    "  probe PICTURE       a picture's kind, pixel size, JPEG facts and corrected BMP offset\n"
    "  measure FILE        each template item's SOM path, kind and natural (w, h)\n"
    "  data FILE PATH      data path, data value, bound text and instance count of a path\n"
    "FILE is an XDP document or a packet text (UTF-8 or UTF-16); measure and data also read a PDF.\n"
    "Warnings go to stderr; refusals exit with status 2.\n";

// 1 << 30 is 1,073,741,824 bytes, one GiB. Every file read in main passes it as the limit.
constexpr std::uint64_t max_file_bytes = std::uint64_t{1} << 30;

int usage() {
  std::fputs(usage_text, stderr);
  return exit_error;
}

// Writes by length instead of as a C string, so a zero byte or a percent sign in the text goes out
// as it is.
void write(std::FILE* to, const std::string& text) { std::fwrite(text.data(), 1, text.size(), to); }

}  // namespace

// Commands split by what their arguments are. The two date commands take no file and are answered
// first; the rest have their argument count checked and their first argument read whole. PDF
// commands then work on an opened document and may save it, probe takes the raw bytes, and what is
// left works on decoded text. Each path prints the Listing's out to stdout and errors to stderr
// and turns ok into the exit status.
int main(int argc, char** argv) {
  // Comes before the count check, because a help request on its own has an argc of 2 and would get
  // the usage error below.
  if (auto answer = base::answer_help(argc, argv, usage_text)) return *answer;
  if (argc < 3) return usage();
  const std::string command = argv[1];
  bool dump = false;
  std::optional<std::string> dump_path;
  std::vector<std::string> positional;
  // Starts at 2, past the program name and the command. --dump is an option for two commands: a
  // bare flag for xml, with a path for layout. For any other command it lands among the
  // positionals and counts against the expected number.
  for (tool_args::Arguments a(argc, argv, 2); !a.done(); a.next()) {
    if (command == "xml" && a.option("--dump")) dump = true;
    else if (command == "layout" && a.option("--dump", 1)) dump_path = std::string(*a.take());
    else positional.emplace_back(a.current());
  }
  using namespace varnosta::xfa_tool;
  Listing listing;
  // Handled before the file read below, as the first positional here is a mode and not a path.
  if (command == "af-date") {
    if (positional.size() != 3) return usage();
    listing = af_date_listing(positional[0], positional[1], positional[2], std::cin);
    write(stdout, listing.out);
    write(stderr, listing.errors);
    return listing.ok ? 0 : exit_error;
  }
  if (command == "date") {
    if (positional.size() != 3) return usage();
    listing = date_listing(positional[0], positional[1], positional[2]);
    write(stdout, listing.out);
    write(stderr, listing.errors);
    return listing.ok ? 0 : exit_error;
  }
  // Names the commands that get an opened document. One added here also needs its own branch
  // below, since the last else there takes whatever is left as write.
  const bool pdf_command = command == "packets" || command == "datasets" || command == "layout-record" ||
                           command == "write" || command == "write-form" || command == "inputs" || command == "carry" || command == "values" || command == "passwords" ||
                           command == "status" || command == "som-map" || command == "strip" || command == "layout" ||
                           command == "import" || command == "picture" || command == "objects" ||
                           command == "relayout";
  // Counts the positionals with the file included: picture PDF PATH TYPE FILE OUT makes 5.
  std::size_t wanted = 1;
  if (command == "som" || command == "carry" || command == "data" || command == "strip" || command == "layout" ||
      command == "relayout") wanted = 2;
  if (command == "write" || command == "write-form" || command == "import") wanted = 3;
  if (command == "picture") wanted = 5;
  // The output is optional here: one or two arguments pass, and three leave wanted at 1 and end in
  // the usage text.
  if (command == "passwords" && positional.size() == 2) wanted = 2;
  // The exact match is what makes the fixed indexes into positional further down valid.
  if (positional.size() != wanted) return usage();
  // The command name is not checked yet, so an unknown one with a single argument has its file
  // read first and reaches the usage text at the end.
  auto bytes = base::read_file_bytes(positional[0], max_file_bytes);
  if (!bytes) {
    std::fprintf(stderr, "cannot read %s: %s\n", positional[0].c_str(), bytes.error().message().c_str());
    return exit_error;
  }
  if (pdf_command) {
    // Takes the bytes over, so bytes must not be used after this; the branch returns on every
    // path.
    auto document = varnosta::pdf::open_document(
        std::make_shared<const varnosta::pdf::ByteBuffer>(std::move(*bytes)),
        varnosta::pdf::SecurityCredentials::none());
    if (!document) {
      std::fprintf(stderr, "%s: %s\n", positional[0].c_str(), document.error().text().c_str());
      return exit_error;
    }
    // Stays empty for commands that just print. Setting it is what makes the document get saved
    // after the listing.
    std::optional<std::string> output;
    if (command == "packets") {
      listing = packets_listing(*document);
    } else if (command == "datasets") {
      listing = datasets_listing(*document);
    } else if (command == "layout-record") {
      listing = layout_record_listing(*document);
    } else if (command == "values") {
      listing = values_listing(*document);
    } else if (command == "passwords") {
      if (wanted == 2) output = positional[1];
      // Passing whether an output was named ties the clearing to the saving: with one argument the
      // passwords are listed and no file is written.
      listing = passwords_listing(*document, output.has_value());
    } else if (command == "carry") {
      output = positional[1];
      listing = carry_listing(*document);
    } else if (command == "inputs") {
      listing = inputs_listing(*document);
    } else if (command == "status") {
      listing = status_listing(*document);
    } else if (command == "som-map") {
      listing = som_map_listing(*document);
    } else if (command == "objects") {
      listing = objects_listing(*document);
    } else if (command == "strip") {
      output = positional[1];
      listing = strip_listing(*document);
    } else if (command == "relayout") {
      output = positional[1];
      listing = relayout_listing(*document);
    } else if (command == "layout") {
      output = positional[1];
      std::string form_json;
      listing = layout_form_listing(*document, dump_path ? &form_json : nullptr);
      // The dump is written before the listing is printed and before OUT is saved, so a dump that
      // cannot be written ends the run with neither.
      if (listing.ok && dump_path) {
        std::ofstream file(*dump_path, std::ios::binary | std::ios::trunc);
        file << form_json;
        file.close();
        if (!file) {
          std::fprintf(stderr, "cannot write %s\n", dump_path->c_str());
          return exit_error;
        }
      }
    } else if (command == "import" || command == "picture") {
      output = positional.back();
      // The input sits at a different place for each: import PDF DATA OUT has it at 1, picture PDF
      // PATH TYPE FILE OUT at 3. OUT is last in both.
      const std::string& input = positional[command == "import" ? 1 : 3];
      auto file = base::read_file_bytes(input, max_file_bytes);
      if (!file) {
        std::fprintf(stderr, "cannot read %s: %s\n", input.c_str(), file.error().message().c_str());
        return exit_error;
      }
      listing = command == "import" ? import_listing(*document, *file)
                                    : picture_listing(*document, positional[1], positional[2], *file);
    } else if (command == "write-form") {
      output = positional[2];
      auto form = base::read_file_bytes(positional[1], max_file_bytes);
      if (!form) {
        std::fprintf(stderr, "cannot read %s: %s\n", positional[1].c_str(), form.error().message().c_str());
        return exit_error;
      }
      listing = write_form_listing(*document, std::string_view(reinterpret_cast<const char*>(form->data()), form->size()));
    } else {
      // Only write is left at this point: index 1 is the edits file and 2 the output.
      output = positional[2];
      auto edits = base::read_file_bytes(positional[1], max_file_bytes);
      if (!edits) {
        std::fprintf(stderr, "cannot read %s: %s\n", positional[1].c_str(), edits.error().message().c_str());
        return exit_error;
      }
      listing = write_listing(*document, std::string_view(reinterpret_cast<const char*>(edits->data()), edits->size()));
    }
    // Printed for refusals too, as errors carries the reason. It also comes before the save, so a
    // listing on stdout does not mean that OUT was written; the exit status tells that.
    write(stdout, listing.out);
    write(stderr, listing.errors);
    if (!listing.ok) return exit_error;
    if (output) {
      // The whole file is built in memory before OUT is opened and truncated, so a failed save
      // keeps an earlier OUT.
      auto saved = varnosta::pdf::save_document(*document, varnosta::pdf::SaveOptions{});
      if (!saved) {
        std::fprintf(stderr, "the document could not be saved: %s\n", saved.error().text().c_str());
        return exit_error;
      }
      std::ofstream file(*output, std::ios::binary | std::ios::trunc);
      file.write(reinterpret_cast<const char*>(saved->data()), static_cast<std::streamsize>(saved->size()));
      // Closing flushes the buffer, so the one test after it covers a failed open, write and
      // flush.
      file.close();
      if (!file) {
        std::fprintf(stderr, "cannot write %s\n", output->c_str());
        return exit_error;
      }
    }
    return 0;
  }
  // Has to come before the text decoding, as a picture's bytes are not text.
  if (command == "probe") {
    listing = probe_listing(*bytes);
    write(stdout, listing.out);
    write(stderr, listing.errors);
    return listing.ok ? 0 : exit_error;
  }
  const bool layout_command = command == "measure" || command == "data";
  // The size test keeps the five-byte view inside the data. The header counts at offset 0; a file
  // without it there goes on to the text decoding.
  if (layout_command && bytes->size() >= 5 && std::string_view(reinterpret_cast<const char*>(bytes->data()), 5) == "%PDF-") {
    // The joined packets of a PDF's XFA entry stand for an XDP text.
    auto document = varnosta::pdf::open_document(
        std::make_shared<const varnosta::pdf::ByteBuffer>(std::move(*bytes)),
        varnosta::pdf::SecurityCredentials::none());
    if (!document) {
      std::fprintf(stderr, "%s: %s\n", positional[0].c_str(), document.error().text().c_str());
      return exit_error;
    }
    auto packets = varnosta::xfa::read_xfa_packets(*document);
    // Either the read failed or it worked and found no XFA form; the message below tells the two
    // apart.
    if (!packets || !*packets) {
      std::fprintf(stderr, "%s: %s\n", positional[0].c_str(),
                   packets ? "the document is not an XFA form" : varnosta::xfa::fmt_xfa_error(packets.error()).c_str());
      return exit_error;
    }
    listing = command == "measure" ? measure_listing((*packets)->text) : data_listing((*packets)->text, positional[1]);
    write(stdout, listing.out);
    write(stderr, listing.errors);
    return listing.ok ? 0 : exit_error;
  }
  const std::optional<std::string> text =
      varnosta::xfa::decode_packet_text(*bytes).transform(
          [](varnosta::xfa::PacketText p) { return std::move(p.text); });
  if (!text) {
    std::fprintf(stderr, "%s is not UTF-8 or UTF-16 text\n", positional[0].c_str());
    return exit_error;
  }
  // measure and data get here with a file that does not start as a PDF. A name that matches
  // nothing ends in the usage text and status 2.
  if (command == "xml") listing = xml_listing(*text, dump);
  else if (command == "depth") listing = depth_listing(*text);
  else if (command == "expand") listing = expand_listing(*text);
  else if (command == "template") listing = template_listing(*text);
  else if (command == "fields") listing = fields_listing(*text);
  else if (command == "som") listing = som_listing(*text, positional[1]);
  else if (command == "measure") listing = measure_listing(*text);
  else if (command == "data") listing = data_listing(*text, positional[1]);
  else return usage();
  write(stdout, listing.out);
  write(stderr, listing.errors);
  return listing.ok ? 0 : exit_error;
}

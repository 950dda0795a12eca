// Saving beside qpdf on the clean, unencrypted files of the shared corpus:
// the full rewrite with and without object streams, and opening encrypted
// files with decryption of every object and stream; then our incremental
// save after one edit beside our full rewrite after the same edit. Every
// measurement runs in a child process of its own, so that its peak memory
// (maximum resident set) can be read from wait4; qpdf runs once per file.
#include "bench_support.hpp"

#include "base/file_bytes.hpp"
#include "pdf/document.hpp"
#include "pdf/filters.hpp"
#include "pdf/full_save.hpp"
#include "pdf/incremental_save.hpp"
#include "pdf/open_document.hpp"
#include "pdf/save_options.hpp"
#include "pdf/security_credentials.hpp"

#include <fmt/format.h>

#include <base_testing/corpus.hpp>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace varnosta::pdf;
using Clock = std::chrono::steady_clock;

// Seconds after which a qpdf call is killed (by an alarm that survives exec).
constexpr unsigned qpdf_time_limit = 60;
// Seconds after which one of our measurements is killed.
constexpr unsigned ours_time_limit = 600;
// The user password of the encrypted fixtures made with qpdf.
constexpr const char* fixture_password = "U";
// How many of the largest clean files get encrypted fixtures.
constexpr std::size_t fixture_sources = 6;
// Our save measurements take the median of this many rounds: a single
// round lasts about a second, which the load of a shared machine can double.
constexpr int save_rounds = 3;
// The decryption measurement covers few files: it is repeated for steadier times.
constexpr int decrypt_rounds = 5;
// How often qpdf is started to measure what starting it costs.
constexpr int startup_runs = 20;
// How many failed or fallen-back files a measurement names.
constexpr std::size_t named_files = 5;

// A line of the corpus manifest, its path made absolute.
struct ManifestEntry {
  std::string path;
  int check_exit = -1;
  bool encrypted = false;
  bool needs_password = false;
  std::uint64_t bytes = 0;
};

std::vector<ManifestEntry> read_manifest(const fs::path& corpus) {
  const base_testing::CorpusManifest manifest =
      base_testing::read_corpus_manifest(corpus / "MANIFEST.tsv");
  if (!manifest.problem.empty()) fmt::print(stderr, "{}\n", manifest.problem);
  std::vector<ManifestEntry> entries;
  for (const base_testing::CorpusFile& f : manifest.files) {
    entries.push_back({(corpus / f.path).string(), f.qpdf_check, f.encrypted, f.needs_password, f.bytes});
  }
  return entries;
}

// An input of the decryption measurement: a corpus file that opens without a
// password, or a fixture opened with the user password.
struct EncryptedInput {
  std::string path;
  bool with_password = false;
};

// What one side of a measurement did.
struct SideResult {
  bool ran = false;  // false: the child died or reported nothing
  double seconds = 0;
  long max_rss_kib = 0;
  std::uint64_t handled = 0;
  std::uint64_t failed = 0;
  std::uint64_t timed_out = 0;
  std::uint64_t fallbacks = 0;  // incremental saves written as full saves
  std::uint64_t bytes = 0;      // bytes written or decoded
  std::vector<std::string> notes;  // the first few failed or fallen-back files
};

// The report a measuring child writes to its pipe: these counts, then the
// notes on the first failed or fallen-back files, one a line.
struct ChildCounts {
  double seconds = 0;
  std::uint64_t handled = 0;
  std::uint64_t failed = 0;
  std::uint64_t fallbacks = 0;
  std::uint64_t bytes = 0;
};

struct ChildReport {
  ChildCounts counts;
  std::vector<std::string> notes;

  void fail(const std::string& path, const std::string& reason) {
    ++counts.failed;
    if (notes.size() < named_files) notes.push_back("failed: " + path + ": " + reason);
  }
  void fall_back(const std::string& path) {
    ++counts.fallbacks;
    if (notes.size() < named_files) notes.push_back("written as a full save: " + path);
  }
};

// Runs `measure` in a child process and reads back its report and peak memory.
SideResult run_ours(const std::function<ChildReport()>& measure) {
  const bench::ChildRun run = bench::run_in_child(ours_time_limit, [&] {
    const ChildReport report = measure();
    std::string out = bench::value_bytes(report.counts);
    for (const std::string& note : report.notes) out += note + "\n";
    return out;
  });
  SideResult result;
  const auto counts = bench::value_from<ChildCounts>(run.output);
  result.max_rss_kib = run.max_rss_kib;
  result.ran = run.ran && counts;
  if (!result.ran) {
    if (run.timed_out) result.timed_out = 1;
    return result;
  }
  const ChildCounts& report = *counts;
  const std::string notes = run.output.substr(sizeof(ChildCounts));
  result.seconds = report.seconds;
  result.handled = report.handled;
  result.failed = report.failed;
  result.fallbacks = report.fallbacks;
  result.bytes = report.bytes;
  std::stringstream lines(notes);
  std::string line;
  while (std::getline(lines, line)) result.notes.push_back(line);
  return result;
}

using ToolRun = bench::ProgramRun;

// Runs qpdf with `args` (no shell), output thrown away, killed after the
// time limit.
ToolRun run_qpdf(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"qpdf"};
  argv.insert(argv.end(), args.begin(), args.end());
  return bench::run_program(argv, qpdf_time_limit);
}

// One qpdf call of a measurement: the file it reads and its arguments.
struct QpdfCall {
  std::string file;
  std::vector<std::string> args;
};

// Runs qpdf once per call: total time, the largest peak memory, and how many
// runs of the first round exited 0 or 3 (warnings).
SideResult run_qpdf_all(const std::vector<QpdfCall>& calls, int rounds = 1) {
  SideResult result;
  result.ran = true;
  const auto start = Clock::now();
  for (int r = 0; r < rounds; ++r) {
    for (const QpdfCall& call : calls) {
      const ToolRun run = run_qpdf(call.args);
      result.max_rss_kib = std::max(result.max_rss_kib, run.max_rss_kib);
      if (r > 0) continue;
      if (run.exit_status == 0 || run.exit_status == 3) {
        ++result.handled;
        continue;
      }
      ++result.failed;
      if (run.timed_out) ++result.timed_out;
      if (result.notes.size() < named_files) {
        result.notes.push_back(
            run.timed_out ? fmt::format("failed: {}: timed out", call.file)
                          : fmt::format("failed: {}: exit status {}", call.file, run.exit_status));
      }
    }
  }
  result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return result;
}

SharedBuffer read_file(const std::string& path) {
  auto bytes = base::read_file_bytes(path, std::uint64_t{1} << 32);
  return std::make_shared<const ByteBuffer>(bytes ? std::move(*bytes) : ByteBuffer());
}

std::vector<SharedBuffer> read_files(const std::vector<std::string>& paths) {
  std::vector<SharedBuffer> buffers;
  buffers.reserve(paths.size());
  for (const std::string& p : paths) buffers.push_back(read_file(p));
  return buffers;
}

bool write_file(const fs::path& path, const ByteBuffer& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// The one edit before the incremental save: an entry of the document
// information dictionary, which is made when the file has none.
bool set_info_entry(CosDocument& document) {
  const CosObject value = CosObject::string("bench edit");
  if (const auto ref = dict_get_reference(document.trailer(), "Info")) {
    const SharedObject info = get_object(document, ref->number, ref->generation);
    if (const CosDictionary* dict = info->as_dictionary()) {
      CosDictionary changed = *dict;
      dict_set(changed, "VNBench", value);
      return replace_object(document, ref->number, ref->generation,
                            CosObject::dictionary(std::move(changed)))
          .has_value();
    }
  } else if (const CosObject* direct = document.trailer().get("Info")) {
    if (const CosDictionary* dict = direct->as_dictionary()) {
      CosDictionary changed = *dict;
      dict_set(changed, "VNBench", value);
      document.set_trailer_entry("Info", CosObject::dictionary(std::move(changed)));
      return true;
    }
  }
  CosDictionary fresh;
  dict_set(fresh, "VNBench", value);
  const std::uint32_t number = add_dictionary(document, std::move(fresh));
  document.set_trailer_entry("Info", CosObject::reference(number, 0));
  return true;
}

enum class SaveKind { Full, EditThenFull, EditThenIncremental };

// Opens every file from memory and saves it, writing the result to `out`;
// the time is the median of the rounds, the counts are those of the first.
ChildReport measure_saves(const std::vector<std::string>& paths, SaveKind kind,
                          bool object_streams, const fs::path& out) {
  const std::vector<SharedBuffer> buffers = read_files(paths);
  ChildReport report;
  SaveOptions options;
  options.object_streams = object_streams;
  std::vector<double> times;
  for (int r = 0; r < save_rounds; ++r) {
    ChildReport round;
    const auto start = Clock::now();
    for (std::size_t i = 0; i < buffers.size(); ++i) {
      const SharedBuffer& bytes = buffers[i];
      auto document = open_document(bytes, SecurityCredentials::none());
      if (!document) {
        round.fail(paths[i], document.error().text());
        continue;
      }
      if (kind != SaveKind::Full && !set_info_entry(*document)) {
        round.fail(paths[i], "the edit was refused");
        continue;
      }
      auto saved = kind == SaveKind::EditThenIncremental ? save_incremental(*document, options)
                                                         : save_document(*document, options);
      if (!saved) {
        round.fail(paths[i], saved.error().text());
        continue;
      }
      if (!write_file(out, *saved)) {
        round.fail(paths[i], "the result could not be written");
        continue;
      }
      ++round.counts.handled;
      round.counts.bytes += saved->size();
      if (kind == SaveKind::EditThenIncremental &&
          (saved->size() <= bytes->size() ||
           !std::equal(bytes->begin(), bytes->end(), saved->begin()))) {
        round.fall_back(paths[i]);
      }
    }
    times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    if (r == 0) report = std::move(round);
  }
  std::sort(times.begin(), times.end());
  report.counts.seconds = times[times.size() / 2];
  return report;
}

// Opens every file from memory with its credentials, loads every object and
// decodes every stream; the counts are those of the first round.
ChildReport measure_decryption(const std::vector<EncryptedInput>& inputs) {
  std::vector<std::string> paths;
  for (const EncryptedInput& in : inputs) paths.push_back(in.path);
  const std::vector<SharedBuffer> buffers = read_files(paths);
  ChildReport report;
  const auto start = Clock::now();
  for (int r = 0; r < decrypt_rounds; ++r) {
    for (std::size_t i = 0; i < buffers.size(); ++i) {
      auto document =
          open_document(buffers[i], inputs[i].with_password
                                        ? SecurityCredentials::with_password(fixture_password)
                                        : SecurityCredentials::none());
      if (!document) {
        if (r == 0) report.fail(paths[i], document.error().text());
        continue;
      }
      std::uint64_t decoded = 0;
      ObjectIterator it = iter_all_objects(*document);
      while (const auto n = it.next()) {
        const SharedObject object =
            get_object(it.fork(), *n, object_generation(it.fork().document(), *n));
        if (const CosStream* s = object->as_stream()) {
          if (auto data = decode_stream(*s, document->decode_limit())) decoded += data->size();
        }
      }
      if (r == 0) {
        ++report.counts.handled;
        report.counts.bytes += decoded;
      }
    }
  }
  report.counts.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return report;
}

std::string megabytes(long kib) { return fmt::format("{:.1f} MB", static_cast<double>(kib) / 1024.0); }

std::string side_text(const SideResult& s, std::size_t total) {
  if (!s.ran) return s.timed_out > 0 ? "killed after the time limit" : "did not finish";
  std::string text = fmt::format("{:7.3f} s, peak {:>8}, {}/{} files", s.seconds,
                                 megabytes(s.max_rss_kib), s.handled, total);
  if (s.failed > 0) text += fmt::format(", {} failed", s.failed);
  if (s.timed_out > 0) text += fmt::format(" ({} timed out)", s.timed_out);
  return text;
}

// Prints one measurement. With `processes` qpdf runs that each cost
// `start_cost` seconds to start, the ratio is printed a second time with
// those starts taken out of qpdf's time.
void print_line(const std::string& title, const std::string& ours_name, const SideResult& ours,
                const std::string& theirs_name, const SideResult& theirs, std::size_t total,
                const std::string& ratio_name, std::size_t processes = 0, double start_cost = 0) {
  fmt::print("{}\n", title);
  for (const auto& [name, side] : {std::pair{&ours_name, &ours}, std::pair{&theirs_name, &theirs}}) {
    fmt::print("  {:<44} {}\n", *name, side_text(*side, total));
    for (const std::string& note : side->notes) fmt::print("    {}\n", note);
  }
  if (ours.ran && theirs.ran && ours.seconds > 0) {
    fmt::print("  ratio {}: {:.2f}\n", ratio_name, theirs.seconds / ours.seconds);
    if (processes > 0) {
      const double starts = static_cast<double>(processes) * start_cost;
      fmt::print("  ratio less qpdf's {} process starts ({:.1f} s): {:.2f}\n", processes, starts,
                 std::max(0.0, theirs.seconds - starts) / ours.seconds);
    }
  }
}

class TempDir {
 public:
  TempDir() : path_(fs::temp_directory_path() / fmt::format("bench-save-rewrite-{}", ::getpid())) {
    fs::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

}  // namespace

int main(int argc, char** argv) {
  const fs::path corpus = argc > 1 ? fs::path(argv[1]) : fs::path(TOLVANESK_SHARED_DIR) / "corpus";
  const std::vector<ManifestEntry> manifest = read_manifest(corpus);
  const TempDir dir;
  const std::string qpdf_out = (dir.path() / "qpdf-out.pdf").string();
  const fs::path ours_out = dir.path() / "ours-out.pdf";

  std::vector<std::string> clean;
  std::uint64_t clean_bytes = 0;
  std::vector<EncryptedInput> encrypted;
  for (const ManifestEntry& e : manifest) {
    if (e.check_exit == 0 && !e.encrypted) {
      clean.push_back(e.path);
      clean_bytes += e.bytes;
    } else if (e.encrypted && !e.needs_password) {
      encrypted.push_back({e.path, false});
    }
  }
  if (clean.empty()) {
    fmt::print(stderr, "no clean files in {}\n", (corpus / "MANIFEST.tsv").string());
    return 1;
  }

  // Encrypted fixtures: the largest clean files, with AES-256 and AES-128.
  std::vector<ManifestEntry> by_size;
  for (const ManifestEntry& e : manifest) {
    if (e.check_exit == 0 && !e.encrypted) by_size.push_back(e);
  }
  std::sort(by_size.begin(), by_size.end(),
            [](const ManifestEntry& a, const ManifestEntry& b) { return a.bytes > b.bytes; });
  by_size.resize(std::min(by_size.size(), fixture_sources));
  const std::size_t corpus_encrypted = encrypted.size();
  std::size_t fixture_failures = 0;
  for (std::size_t i = 0; i < by_size.size(); ++i) {
    struct Kind {
      const char* name;
      std::vector<std::string> options;
    };
    for (const Kind& kind : {Kind{"r6", {"256"}}, Kind{"r4", {"128", "--use-aes=y"}}}) {
      const std::string out = (dir.path() / fmt::format("fixture-{}-{}.pdf", i, kind.name)).string();
      std::vector<std::string> args = {"--encrypt", fixture_password, "O"};
      args.insert(args.end(), kind.options.begin(), kind.options.end());
      args.insert(args.end(), {"--", by_size[i].path, out});
      const ToolRun run = run_qpdf(args);
      if ((run.exit_status == 0 || run.exit_status == 3) && fs::exists(out)) {
        encrypted.push_back({out, true});
      } else {
        ++fixture_failures;
      }
    }
  }
  std::uint64_t encrypted_bytes = 0;
  for (const EncryptedInput& in : encrypted) encrypted_bytes += fs::file_size(in.path);

  rusage self{};
  ::getrusage(RUSAGE_SELF, &self);
  fmt::print("Saving beside qpdf: {} clean, unencrypted corpus files ({:.1f} MB)\n", clean.size(),
             static_cast<double>(clean_bytes) / 1e6);
  fmt::print("  varnosta: one child process per measurement; it reads all its files into\n"
             "  memory before the clock starts (so its peak memory holds them all), writes\n"
             "  each result to a file as qpdf does, and its save times are the median of {}\n"
             "  rounds. qpdf: one process per file, killed after {} s. Peak memory is the\n"
             "  maximum resident set; the forking process had {} itself.\n",
             save_rounds, qpdf_time_limit, megabytes(self.ru_maxrss));

  // The cost of starting qpdf at all, part of every qpdf time below.
  const std::vector<QpdfCall> start_calls(startup_runs, QpdfCall{"", {"--version"}});
  const SideResult startup = run_qpdf_all(start_calls);
  const double start_cost = startup.seconds / startup_runs;
  fmt::print("  Starting qpdf (qpdf --version) takes {:.1f} ms a process here.\n",
             start_cost * 1000.0);

  std::vector<QpdfCall> plain_calls;
  std::vector<QpdfCall> generate_calls;
  for (const std::string& f : clean) {
    plain_calls.push_back({f, {f, qpdf_out}});
    generate_calls.push_back({f, {"--object-streams=generate", f, qpdf_out}});
  }

  const SideResult full_ours =
      run_ours([&] { return measure_saves(clean, SaveKind::Full, false, ours_out); });
  const SideResult full_qpdf = run_qpdf_all(plain_calls);
  print_line("1. full rewrite", "varnosta save_document, no object streams", full_ours,
             "qpdf in out", full_qpdf, clean.size(), "qpdf/varnosta", plain_calls.size(),
             start_cost);

  const SideResult streams_ours =
      run_ours([&] { return measure_saves(clean, SaveKind::Full, true, ours_out); });
  const SideResult streams_qpdf = run_qpdf_all(generate_calls);
  print_line("2. full rewrite with object streams", "varnosta save_document, object streams",
             streams_ours, "qpdf --object-streams=generate in out", streams_qpdf, clean.size(),
             "qpdf/varnosta", generate_calls.size(), start_cost);

  std::vector<QpdfCall> check_calls;
  for (const EncryptedInput& in : encrypted) {
    if (in.with_password) {
      check_calls.push_back(
          {in.path, {fmt::format("--password={}", fixture_password), "--check", in.path}});
    } else {
      check_calls.push_back({in.path, {"--check", in.path}});
    }
  }
  const SideResult decrypt_ours = run_ours([&] { return measure_decryption(encrypted); });
  const SideResult decrypt_qpdf = run_qpdf_all(check_calls, decrypt_rounds);
  print_line(fmt::format("3. opening with decryption: {} corpus files that open without a "
                         "password and\n   {} AES-256/AES-128 fixtures made by qpdf, opened with "
                         "the user password ({:.1f} MB, {} rounds{})",
                         corpus_encrypted, encrypted.size() - corpus_encrypted,
                         static_cast<double>(encrypted_bytes) / 1e6, decrypt_rounds,
                         fixture_failures > 0 ? fmt::format(", {} fixtures failed", fixture_failures)
                                              : std::string()),
             "varnosta open, load all objects, decode", decrypt_ours, "qpdf [--password=U] --check",
             decrypt_qpdf, encrypted.size(), "qpdf/varnosta", check_calls.size() * decrypt_rounds,
             start_cost);
  if (decrypt_ours.ran) {
    fmt::print("  varnosta decoded {:.1f} MB of stream data a round\n",
               static_cast<double>(decrypt_ours.bytes) / 1e6);
  }

  const SideResult edit_full =
      run_ours([&] { return measure_saves(clean, SaveKind::EditThenFull, false, ours_out); });
  const SideResult edit_incremental =
      run_ours([&] { return measure_saves(clean, SaveKind::EditThenIncremental, false, ours_out); });
  print_line("4. save after setting one /Info entry (qpdf has no incremental save)",
             "varnosta save_incremental", edit_incremental,
             "varnosta save_document, no object streams", edit_full, clean.size(),
             "full/incremental");
  if (edit_incremental.ran) {
    fmt::print("  incremental saves written as full saves: {}\n", edit_incremental.fallbacks);
  }
  return 0;
}

/*
 * Starts child processes and measures them, finds the corpus and the built programs, and writes
 * PDF and XDP test inputs as text. Both process runners fork, set an alarm in the child and reap
 * it through wait_child, whose rusage gives the peak memory of that one child. time_run and
 * start_cost both go through run_program, so a start-up time measured by the one can be subtracted
 * in the other. many_page_file hands object texts to pdf_file, which numbers them by their order.
 */
#include "bench_support.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string_view>

namespace bench {

namespace fs = std::filesystem;

namespace {

// waitpid with the child's resource use, again when a signal breaks it off.
pid_t wait_child(pid_t pid, int& status, rusage& usage) {
  for (;;) {
    const pid_t r = ::wait4(pid, &status, 0, &usage);
    if (r >= 0 || errno != EINTR) return r;
  }
}

// write may take only part of the bytes, as a pipe does when it is nearly full, so the loop moves
// on by what was taken. False means that the rest could not be written; a size of 0 succeeds
// without a call.
bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

// A time_limit of 0 sets no alarm, so the program may run as long as it needs. The child puts
// SIGALRM back to its default action because an ignored signal stays ignored across exec, and the
// alarm would then not end the program.
ProgramRun run_program(const std::vector<std::string>& args, unsigned time_limit,
                       const std::string& output, const std::string& error) {
  ProgramRun run;
  // execvp takes pointers to writable characters, ended by a null pointer, so argv points into
  // copies of the strings. owned must not change once the pointers are taken, or they would
  // dangle.
  std::vector<std::string> owned = args;
  std::vector<char*> argv;
  for (std::string& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  // A failed fork returns the defaults: exit status -1, no time-out, zero memory.
  if (pid < 0) return run;
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // With -1 here, standard error stays on the /dev/null descriptor it gets first; a file opened
    // here replaces that at the last dup2.
    const int err = error == "/dev/null" ? -1 : ::open(error.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (null >= 0) {
      ::dup2(null, STDIN_FILENO);
      ::dup2(null, STDERR_FILENO);
    }
    if (out >= 0) ::dup2(out, STDOUT_FILENO);
    if (err >= 0) ::dup2(err, STDERR_FILENO);
    ::signal(SIGALRM, SIG_DFL);
    ::alarm(time_limit);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait_child(pid, status, usage) != pid) return run;
  run.max_rss_kib = usage.ru_maxrss;
  // Seconds and microseconds are summed apart: 1 s 700000 us of user time and 0 s 600000 us of
  // system time give 1 + 1.3 = 2.3 s.
  run.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                    static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  // A program that execvp could not start shows up as exit status 127, the code the child leaves
  // with. After death by a signal the -1 stays.
  if (WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
  run.timed_out = WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM;
  return run;
}

ChildRun run_in_child(unsigned time_limit, const std::function<std::string()>& work) {
  ChildRun run;
  int fds[2];
  if (::pipe(fds) != 0) return run;
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return run;
  }
  if (pid == 0) {
    ::close(fds[0]);
    ::signal(SIGALRM, SIG_DFL);
    ::alarm(time_limit);
    // The code stays 1 until all that work returned has gone into the pipe, so the parent can tell
    // a cut-off result from a whole one. _exit skips the exit handlers and the unflushed stdio
    // buffers inherited from the parent.
    int code = 1;
    try {
      const std::string output = work();
      if (write_all(fds[1], output.data(), output.size())) code = 0;
    } catch (const std::exception&) {
    }
    ::_exit(code);
  }
  ::close(fds[1]);
  // The parent has closed its own write end by now; with it open, read would never report the end.
  // Reading comes before waiting because a child with more output than the pipe holds blocks in
  // write until someone reads.
  char chunk[4096];
  bool read_failed = false;
  for (;;) {
    const ssize_t n = ::read(fds[0], chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) read_failed = true;
    if (n <= 0) break;
    run.output.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  rusage usage{};
  if (wait_child(pid, status, usage) != pid) return run;
  run.max_rss_kib = usage.ru_maxrss;
  // output can hold bytes even when ran is false, say from a child stopped halfway through
  // writing, so callers have to look at ran first.
  run.ran = !read_failed && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  run.timed_out = WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM;
  return run;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

Timed time_run(const std::vector<std::string>& argv, double start, unsigned time_limit, const std::string& error) {
  const auto t0 = Clock::now();
  const ProgramRun run = run_program(argv, time_limit, "/dev/null", error);
  // A run of 0.50 s with a start of 0.02 s gives 0.48 s. Timed has no time-out field: a run ended
  // by the alarm comes back with status -1.
  return {std::max(0.0, seconds_since(t0) - start), run.max_rss_kib, run.exit_status, run.cpu_seconds};
}

// The results of the runs are dropped, so a failing call is timed like any other. runs must be
// above 0, since the total is divided by it.
double start_cost(const std::vector<std::string>& argv, int runs) {
  const auto start = Clock::now();
  for (int i = 0; i < runs; ++i) run_program(argv, 60);
  return seconds_since(start) / runs;
}

std::vector<SizedFile> pdf_files_by_size(const std::string& folder) {
  std::vector<SizedFile> files;
  std::error_code ec;
  // The iterator reports errors through ec, which ends the walk with the files found so far; a
  // missing folder gives an empty list.
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file() && it->path().extension() == ".pdf") {
      files.push_back({it->path().string(), static_cast<std::uint64_t>(it->file_size())});
    }
  }
  // The path decides between files of equal size, so the order does not depend on how the
  // directory lists them.
  std::sort(files.begin(), files.end(), [](const SizedFile& a, const SizedFile& b) {
    return a.bytes != b.bytes ? a.bytes > b.bytes : a.path < b.path;
  });
  return files;
}

std::string corpus_folder(int argc, char** argv) {
  // The folder, when given, comes before the options.
  const bool given = argc > 1 && std::string_view(argv[1]).substr(0, 2) != "--";
  return given ? std::string(argv[1]) : std::string(TOLVANESK_SHARED_DIR) + "/corpus";
}

std::string build_dir() {
  std::error_code ec;
  // For /b/bench/prog the first parent_path gives /b/bench and the second /b. When the link cannot
  // be read, the current directory is used.
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  // The benchmarks live in BUILD/bench.
  return ec ? std::string(".") : self.parent_path().parent_path().string();
}

std::optional<std::string> built_program(const std::string& name) {
  const std::string path = build_dir() + "/bin/" + name;
  if (!fs::exists(path)) {
    std::fprintf(stderr, "%s is not built\n", path.c_str());
    return std::nullopt;
  }
  return path;
}

std::string pdf_stream(const std::string& entries, const std::string& data) {
  // /Length counts the data alone, not the newline before endstream: the data "abc" gives /Length
  // 3.
  return "<< " + entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

std::string pdf_file(const std::vector<std::string>& objects) {
  std::string out = "%PDF-1.7\n";
  std::vector<std::size_t> offsets;
  for (std::size_t k = 0; k < objects.size(); ++k) {
    // Taken before the object's text is appended, because the cross-reference table needs the byte
    // where it begins. The header is 9 bytes long, so object 1 is at 9.
    offsets.push_back(out.size());
    out += std::to_string(k + 1) + " 0 obj\n" + objects[k] + "\nendobj\n";
  }
  const std::size_t xref = out.size();
  // The count is one above the number of objects because entry 0 heads the free list. Each entry
  // must be exactly 20 bytes, which is why there is a space before the newline.
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t at : offsets) out += fmt::format("{:010} 00000 n \n", at);
  out += fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", objects.size() + 1, xref);
  return out;
}

// The order of the push_back calls fixes the numbers written in the references: catalog 1, page
// tree 2, font 3, then a page and its content in turn. Page i is object 4 + 2i and its content 5 +
// 2i, so the second page is 6 with content 7.
std::string many_page_file(int pages) {
  std::vector<std::string> objects;
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (int i = 0; i < pages; ++i) kids += fmt::format("{} 0 R ", 4 + 2 * i);
  objects.push_back(fmt::format("<< /Type /Pages /Kids [{}] /Count {} /MediaBox [0 0 612 792] "
                                "/Resources << /Font << /F1 3 0 R >> >> >>",
                                kids, pages));
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  for (int i = 0; i < pages; ++i) {
    objects.push_back(fmt::format("<< /Type /Page /Parent 2 0 R /Contents {} 0 R >>", 5 + 2 * i));
    objects.push_back(pdf_stream("", fmt::format("BT /F1 24 Tf 72 700 Td (Page {}) Tj ET", i + 1)));
  }
  return pdf_file(objects);
}

const char* const pdfjs_xfa_layout_script =
    "const web = process.argv[3];\n"
    "const {getDocument} = await import(web + '/pdfjs-dist/legacy/build/pdf.mjs');\n"
    "const {readFileSync} = await import('fs');\n"
    "const data = new Uint8Array(readFileSync(process.argv[2]));\n"
    "const start = performance.now();\n"
    "const doc = await getDocument({data, enableXfa: true, verbosity: 0,\n"
    "  standardFontDataUrl: web + '/pdfjs-dist/standard_fonts/'}).promise;\n"
    "const html = doc.allXfaHtml;\n"
    "const seconds = (performance.now() - start) / 1000;\n"
    "console.log(html ? html.children.length : 0, seconds);\n";

std::string xfa_rows_xdp(int rows, double row_height, bool multi_line) {
  std::string data;
  for (int i = 1; i <= rows; ++i) data += fmt::format("<row><item>value {}</item></row>", i);
  // The names form1, row and item tie the template to the data elements, so they must match on
  // both sides. A max of -1 sets no upper limit on the repeats, and a min of 0 allows no rows at
  // all.
  return fmt::format(
      "<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\">"
      "<template xmlns=\"http://www.xfa.org/schema/xfa-template/3.3/\"><subform name=\"form1\" layout=\"tb\">"
      "<pageSet><pageArea name=\"Page1\"><contentArea x=\"36pt\" y=\"36pt\" w=\"540pt\" h=\"720pt\"/>"
      "<medium short=\"612pt\" long=\"792pt\"/></pageArea></pageSet>"
      "<subform name=\"row\" layout=\"tb\" w=\"300pt\" h=\"{}pt\"><occur min=\"0\" max=\"-1\"/>"
      "<field name=\"item\" w=\"200pt\" h=\"20pt\"><ui><textEdit{}/></ui></field></subform>"
      "</subform></template>"
      "<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\"><xfa:data><form1>{}</form1></xfa:data>"
      "</xfa:datasets></xdp:xdp>",
      row_height, multi_line ? " multiLine=\"1\"" : "", data);
}

}  // namespace bench

/*
 * Converts an office document to PDF by running LibreOffice inside a bubblewrap sandbox.
 * convert_office_file checks the program and the extension, clears folders left by dead processes,
 * makes a private work folder and hands it to run_in, which writes the input and a profile, spawns
 * the sandbox and polls it against the time and size limits. The result is read into memory before
 * the work folder is removed. Two pipes carry back whether the program started and what went
 * wrong. office_sandbox_opens sends a trivial program through the same spawn and argument code to
 * learn whether the sandbox works at all.
 */
#include "create/office_conversion.hpp"

#include "create/find_soffice.hpp"
#include "create/input_file_kind.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>
#include <utility>

extern char** environ;

namespace varnosta::create {

namespace {

namespace fs = std::filesystem;

// Goes into a fresh profile for each run, so these settings apply whatever the user's own
// LibreOffice profile holds.
constexpr std::string_view profile_text =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
    "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
    "<item oor:path=\"/org.openoffice.Office.Common/Security/Scripting\"><prop "
    "oor:name=\"DisableMacrosExecution\" oor:op=\"fuse\"><value>true</value></prop></item>\n"
    "<item oor:path=\"/org.openoffice.Office.Common/Security/Scripting\"><prop "
    "oor:name=\"MacroSecurityLevel\" oor:op=\"fuse\"><value>3</value></prop></item>\n"
    "<item oor:path=\"/org.openoffice.Office.Common/Security/Scripting\"><prop "
    "oor:name=\"BlockUntrustedRefererLinks\" oor:op=\"fuse\"><value>true</value></prop></item>\n"
    "<item oor:path=\"/org.openoffice.Office.Writer/Content/Update\"><prop oor:name=\"Link\" "
    "oor:op=\"fuse\"><value>2</value></prop></item>\n"
    "<item oor:path=\"/org.openoffice.Office.Calc/Content/Update\"><prop oor:name=\"Link\" "
    "oor:op=\"fuse\"><value>1</value></prop></item>\n"
    "</oor:items>\n";

// Keeps folder names apart when several threads of one process convert at once; the process id in
// the name separates processes.
std::atomic<std::uint64_t> conversion_counter{0};

// Reads errno, so it must be called before any other call can change it.
std::error_code last_error() { return {errno, std::generic_category()}; }

fs::path temporary_folder() {
  std::error_code ec;
  fs::path temp = fs::temp_directory_path(ec);
  if (ec) temp = "/tmp";
  return temp;
}

fs::path new_work_folder_path() {
  const std::uint64_t sequence = conversion_counter.fetch_add(1);
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto nanos = now.count() < 0
                         ? 0
                         : std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() % 1000000000;
  // remove_stale_work_folders parses this name: the prefix and the process id right after it must
  // stay in step with that function.
  return temporary_folder() / fmt::format("varnosta-office-{}-{}-{}", ::getpid(), sequence, nanos);
}

std::expected<void, std::error_code> write_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return std::unexpected(last_error());
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Closing before the second test brings out errors that show only when the buffered bytes are
  // flushed, such as a full disk.
  out.close();
  if (!out) return std::unexpected(std::make_error_code(std::errc::io_error));
  return {};
}

// Best effort, as the converter may be changing the folder meanwhile: entries that vanish or can't
// be read are skipped, and a failed listing returns the sum so far. On overflow the largest value
// is returned, so that the sum can't wrap to a small number and slip under the limit.
std::uint64_t output_folder_bytes(const fs::path& out) {
  std::uint64_t total = 0;
  std::error_code ec;
  for (fs::directory_iterator it(out, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code status_ec;
    if (!it->is_regular_file(status_ec)) continue;
    const std::uint64_t size = it->file_size(status_ec);
    if (status_ec) continue;
    if (__builtin_add_overflow(total, size, &total)) return UINT64_MAX;
  }
  return total;
}

std::string describe_status(int status) {
  if (WIFEXITED(status)) return fmt::format("exit status: {}", WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return fmt::format("signal: {}", WTERMSIG(status));
  return fmt::format("wait status: {}", status);
}

// Uses lstat so that a link is reported as a link and not as its target. is_link is left untouched
// when the path is missing, so the caller has to set it first.
bool is_link_or_missing(const char* path, bool& is_link) {
  struct stat st {};
  if (::lstat(path, &st) != 0) return true;
  is_link = S_ISLNK(st.st_mode);
  return false;
}

// A directory of the program that the read-only /usr, /etc and /opt binds
// do not already show.
std::optional<std::string> program_directory(const std::string& soffice) {
  std::error_code ec;
  // Links are followed first, because the folder to show in the sandbox is the one where the
  // program really lives.
  fs::path real = fs::canonical(soffice, ec);
  if (ec) real = soffice;
  const std::string dir = real.parent_path().string();
  for (std::string_view shown : {"/usr/", "/etc/", "/opt/"}) {
    // The added slash makes whole folder names match: "/opt" becomes "/opt/" and counts as shown,
    // while "/optional" doesn't.
    if ((dir + "/").starts_with(shown)) return std::nullopt;
  }
  if (dir.empty()) return std::nullopt;
  return dir;
}

// One end of a pipe, closed with the object.
class PipeEnd {
 public:
  explicit PipeEnd(int fd = -1) : fd_(fd) {}
  ~PipeEnd() { close(); }
  // The source is left with -1, so just one object closes the descriptor.
  PipeEnd(PipeEnd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  PipeEnd& operator=(PipeEnd&& other) noexcept {
    if (this != &other) {
      close();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  PipeEnd(const PipeEnd&) = delete;
  PipeEnd& operator=(const PipeEnd&) = delete;
  int get() const { return fd_; }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// A pipe whose ends the child does not inherit (they are dup'd to its own
// numbers) and whose reading end never blocks.
std::expected<std::pair<PipeEnd, PipeEnd>, std::error_code> open_pipe() {
  int fds[2];
  // O_CLOEXEC keeps the original numbers out of the started program; the copies that spawn makes
  // with dup2 don't carry the flag. O_NONBLOCK lets SandboxReport::read_from return when a pipe is
  // empty.
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return std::unexpected(last_error());
  return std::pair{PipeEnd(fds[0]), PipeEnd(fds[1])};
}

// What the sandbox told while it ran: whether it started the converter
// (bwrap writes to its info descriptor once the child runs), and the start
// of its standard error, where bwrap says why it could not.
struct SandboxReport {
  bool started = false;
  std::string errors;

  void read_from(const PipeEnd& info, const PipeEnd& error_output) {
    char buffer[4096];
    // What arrives doesn't matter here, only that something did. The loop ends on end of file as
    // well as on an empty pipe, where read returns -1.
    for (ssize_t n; (n = ::read(info.get(), buffer, sizeof buffer)) > 0;) started = true;
    for (ssize_t n; (n = ::read(error_output.get(), buffer, sizeof buffer)) > 0;) {
      // Later output is still read but dropped, which keeps the pipe from filling up. The size is
      // tested before appending, so errors can reach 8191 bytes: 4095 held plus a full buffer of
      // 4096.
      if (errors.size() < 4096) errors.append(buffer, static_cast<std::size_t>(n));
    }
  }

  // bwrap's own reason, or empty.
  std::string reason() const {
    constexpr std::string_view prefix = "bwrap: ";
    for (std::size_t at = 0; at < errors.size();) {
      // A last line without a line break ends at the end of the text. For "x\nbwrap: no" the first
      // line spans 0 to 1, the next starts at 2 and gives "no".
      const std::size_t end = std::min(errors.find('\n', at), errors.size());
      const std::string_view line = std::string_view(errors).substr(at, end - at);
      if (line.starts_with(prefix)) return std::string(line.substr(prefix.size()));
      at = end + 1;
    }
    return {};
  }
};

struct Child {
  pid_t pid = -1;
};

// Starts the program with nothing on its standard input and output, its
// standard error on `error_output` and `info` as descriptor 3.
std::expected<Child, std::error_code> spawn(const std::string& program, const std::vector<std::string>& arguments,
                                            const PipeEnd& error_output, const PipeEnd& info) {
  // The pointers borrow from program and arguments, which outlive the posix_spawn call. The
  // closing null pointer marks the end of the list.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, error_output.get(), 2);
  posix_spawn_file_actions_adddup2(&actions, info.get(), sandbox_info_fd);
  // The child leads a process group of its own, which lets stop_converter signal the group by the
  // child's pid.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
  posix_spawnattr_setpgroup(&attributes, 0);
  sigset_t none;
  sigemptyset(&none);
  // An empty mask keeps signals blocked in the calling thread from staying blocked in the child.
  posix_spawnattr_setsigmask(&attributes, &none);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // posix_spawn returns its error number rather than setting errno, so last_error() would be wrong
  // here.
  if (rc != 0) return std::unexpected(std::error_code(rc, std::generic_category()));
  return Child{pid};
}

// Runs the conversion in the prepared work folder; the message without the
// file name.
std::expected<std::vector<std::uint8_t>, std::string> run_in(const fs::path& work,
                                                              const std::string& soffice,
                                                              const std::string& extension,
                                                              std::span<const std::uint8_t> bytes,
                                                              const OfficeRunLimits& limits) {
  // The fixed stem "document" determines the output name, which is looked for below as
  // "document.pdf".
  const fs::path input = work / ("document." + extension);
  const fs::path profile = work / "profile";
  const fs::path out = work / "out";
  // Run at once as a lambda, so the first failing step leaves with its error and the shared
  // message is added in one place.
  auto prepared = [&]() -> std::expected<void, std::error_code> {
    if (auto w = write_file(input, bytes); !w) return w;
    std::error_code ec;
    fs::create_directories(profile / "user", ec);
    if (ec) return std::unexpected(ec);
    if (auto w = write_office_profile(profile / "user" / "registrymodifications.xcu"); !w) return w;
    fs::create_directory(out, ec);
    if (ec) return std::unexpected(ec);
    return {};
  }();
  if (!prepared) return std::unexpected("couldn't prepare the conversion: " + prepared.error().message());

  const std::vector<std::string> command = {
      "-env:UserInstallation=" + profile_file_url(profile.string()),
      "--headless", "--invisible", "--nologo", "--norestore", "--nodefault", "--nolockcheck",
      "--convert-to", "pdf", "--outdir", out.string(), input.string()};
  const auto bwrap = find_bwrap();
  if (!bwrap) {
    return std::unexpected(fmt::format("couldn't start LibreOffice ({}): {}", soffice,
                                       "the bubblewrap sandbox (bwrap) isn't installed"));
  }
  auto error_pipe = open_pipe();
  auto info_pipe = open_pipe();
  if (!error_pipe || !info_pipe) {
    return std::unexpected(fmt::format("couldn't start LibreOffice ({}): {}", soffice,
                                       (error_pipe ? info_pipe.error() : error_pipe.error()).message()));
  }
  auto child = spawn(*bwrap, sandbox_arguments(work, soffice, command, locale_settings(environ)), error_pipe->second,
                     info_pipe->second);
  if (!child) {
    return std::unexpected(
        fmt::format("couldn't start LibreOffice ({}): {}", soffice, child.error().message()));
  }
  // The child has its own copies now, so the parent keeps just the reading ends.
  error_pipe->second.close();
  info_pipe->second.close();
  SandboxReport sandbox;
  const auto started = std::chrono::steady_clock::now();
  int status = 0;
  for (;;) {
    // Emptied on each pass so that a talkative child doesn't fill the pipes during a long
    // conversion.
    sandbox.read_from(info_pipe->first, error_pipe->first);
    // WNOHANG returns 0 while the child runs, which leaves the loop free to check the limits. Once
    // the pid comes back the child is reaped and must not be signalled, as its pid may be reused.
    const pid_t done = ::waitpid(child->pid, &status, WNOHANG);
    if (done == child->pid) break;
    if (done < 0 && errno != EINTR) {
      stop_converter(child->pid);
      return std::unexpected("LibreOffice couldn't convert it (" + last_error().message() + ")");
    }
    if (output_folder_bytes(out) > limits.output_bytes) {
      stop_converter(child->pid);
      return std::unexpected(
          fmt::format("the converted PDF is larger than {} MB; LibreOffice was stopped", 512));
    }
    // A steady clock is used so that a change of the system time neither shortens nor stretches
    // the limit.
    if (std::chrono::steady_clock::now() - started >= limits.time_limit) {
      stop_converter(child->pid);
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limits.time_limit).count();
      return std::unexpected(
          fmt::format("LibreOffice took longer than {} seconds and was stopped", seconds));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // One more read picks up what was written between the last pass and the exit; without it a quick
  // run could look as if it had never started.
  sandbox.read_from(info_pipe->first, error_pipe->first);
  if (!sandbox.started && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
    // LibreOffice never ran: the document is not to blame.
    const std::string reason = sandbox.reason();
    return std::unexpected(fmt::format("couldn't start LibreOffice ({}): the sandbox couldn't be opened{}", soffice,
                                       reason.empty() ? std::string() : " (" + reason + ")"));
  }
  const fs::path pdf = out / "document.pdf";
  std::error_code ec;
  // The file decides before the exit status does: an existing PDF goes on to the checks below even
  // after a nonzero exit, and a clean exit without one is still an error.
  if (!fs::exists(pdf, ec)) {
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
      return std::unexpected(
          std::string("LibreOffice didn't produce a PDF; the file may be damaged or password-protected"));
    }
    return std::unexpected("LibreOffice couldn't convert it (" + describe_status(status) + ")");
  }
  const std::uint64_t size = fs::file_size(pdf, ec);
  // The polling can miss growth in the last 50 milliseconds before the exit, so the finished file
  // is measured again before it is loaded into memory.
  if (!ec && size > limits.output_bytes) {
    return std::unexpected(fmt::format("the converted PDF is larger than {} MB", 512));
  }
  std::expected<std::vector<std::uint8_t>, std::error_code> read;
  {
    std::ifstream in(pdf, std::ios::binary);
    if (!in) {
      read = std::unexpected(last_error());
    } else {
      std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      read = std::move(data);
    }
  }
  if (!read) return std::unexpected("couldn't read the converted PDF: " + read.error().message());
  // The marker must be at the very start here, unlike in sniff_input_file_kind, which looks
  // further in. The size test keeps memcmp within the data.
  if (read->size() < 5 || std::memcmp(read->data(), "%PDF-", 5) != 0) {
    return std::unexpected(std::string("LibreOffice's output isn't a PDF"));
  }
  return std::move(*read);
}

}  // namespace

std::string_view office_profile_text() { return profile_text; }

// Removes work folders whose process ended without cleaning up. From "varnosta-office-4711-0-52"
// it takes 4711 as the process id. Whatever doesn't fit the pattern is left alone, and errors just
// end or skip the work.
void remove_stale_work_folders(const fs::path& temp) {
  constexpr std::string_view prefix = "varnosta-office-";
  std::error_code ec;
  for (fs::directory_iterator it(temp, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(prefix)) continue;
    const std::string_view rest = std::string_view(name).substr(prefix.size());
    const std::size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string_view::npos) continue;
    pid_t pid = 0;
    bool digits = true;
    for (char c : rest.substr(0, dash)) {
      // The bound is tested before each multiplication: the largest value that can pass is
      // 99999999, so the result stays at or below 999999999 and fits a 32-bit pid_t.
      digits = digits && c >= '0' && c <= '9' && pid < 100000000;
      if (digits) pid = pid * 10 + (c - '0');
    }
    // Folders of this very process are skipped, since another thread may be converting in one.
    if (!digits || pid <= 0 || pid == ::getpid()) continue;
    // Only a real folder of this user, left by a process that is gone.
    struct stat st {};
    // lstat doesn't follow links, so a link to a folder fails the S_ISDIR test and is kept.
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) continue;
    // Signal 0 only asks whether the process exists. Success means it lives, and an error such as
    // EPERM means it lives under another user; just ESRCH shows that it is gone.
    if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
    remove_work_folder(it->path());
  }
}

std::expected<void, std::error_code> write_office_profile(const fs::path& path) {
  return write_file(path, std::span(reinterpret_cast<const std::uint8_t*>(profile_text.data()),
                                    profile_text.size()));
}

void remove_work_folder(fs::path folder) {
  std::error_code ec;
  fs::remove_all(folder, ec);
}

void stop_converter(pid_t child) {
  // A negative pid addresses the whole process group that spawn set up.
  if (child > 0) ::kill(-child, SIGKILL);
  ::kill(child, SIGKILL);
  int status = 0;
  // Waiting reaps the child so that it doesn't stay behind as a zombie; a wait broken by a signal
  // is tried again.
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
}

std::expected<std::vector<std::uint8_t>, std::string> accept_converted_pdf(
    std::expected<std::vector<std::uint8_t>, std::error_code> read, std::string_view file_name) {
  if (!read) {
    return std::unexpected(fmt::format("{}: couldn't read the converted PDF: {}", file_name,
                                       read.error().message()));
  }
  return std::move(*read);
}

std::string prefix_with_file_name(std::string_view file_name, std::string message) {
  return fmt::format("{}: {}", file_name, message);
}

std::string profile_file_url(std::string_view path) {
  std::string url = "file://";
  if (!path.starts_with('/')) url.push_back('/');
  for (char raw : path) {
    const char c = raw == '\\' ? '/' : raw;
    const auto b = static_cast<unsigned char>(c);
    const bool plain = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~' || c == '/' || c == ':';
    if (plain) {
      url.push_back(c);
    } else {
      url += fmt::format("%{:02X}", b);
    }
  }
  return url;
}

std::optional<std::string> find_bwrap() {
  // Just these fixed places are tried, in this order; PATH plays no part.
  for (const char* path : {"/usr/bin/bwrap", "/bin/bwrap", "/usr/local/bin/bwrap"}) {
    struct stat st {};
    if (::stat(path, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR) != 0) return path;
  }
  return std::nullopt;
}

// Tests by doing: it runs "true" with the same sandbox setup as a conversion, and only an exit
// status of 0 counts as open. A missing tool, a failed step or ten seconds without an end gives
// false.
bool office_sandbox_opens() {
  const auto bwrap = find_bwrap();
  if (!bwrap) return false;
  std::string program;
  for (const char* p : {"/usr/bin/true", "/bin/true"}) {
    if (::access(p, X_OK) == 0) {
      program = p;
      break;
    }
  }
  if (program.empty()) return false;
  const fs::path work = new_work_folder_path();
  if (::mkdir(work.c_str(), 0700) != 0) return false;
  auto error_pipe = open_pipe();
  auto info_pipe = open_pipe();
  bool opened = false;
  if (error_pipe && info_pipe) {
    auto child = spawn(*bwrap, sandbox_arguments(work, program, {}, {}), error_pipe->second, info_pipe->second);
    if (child) {
      error_pipe->second.close();
      info_pipe->second.close();
      SandboxReport sandbox;
      const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      int status = 0;
      for (;;) {
        sandbox.read_from(info_pipe->first, error_pipe->first);
        const pid_t done = ::waitpid(child->pid, &status, WNOHANG);
        if (done == child->pid) {
          opened = WIFEXITED(status) && WEXITSTATUS(status) == 0;
          break;
        }
        if ((done < 0 && errno != EINTR) || std::chrono::steady_clock::now() >= limit) {
          stop_converter(child->pid);
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
  }
  remove_work_folder(work);
  return opened;
}

std::vector<std::string> locale_settings(char* const* environment) {
  std::vector<std::string> out;
  for (char* const* e = environment; e != nullptr && *e != nullptr; ++e) {
    const std::string_view entry(*e);
    const std::string_view name = entry.substr(0, entry.find('='));
    // Without an equals sign the name is the whole entry, so equal sizes mean that there is no
    // value to pass on.
    if (name.size() == entry.size()) continue;
    if (name == "LANG" || name == "LANGUAGE" || name == "TZ" || name.starts_with("LC_")) out.emplace_back(entry);
  }
  return out;
}

std::vector<std::string> sandbox_arguments(const fs::path& work_folder, const std::string& soffice,
                                           const std::vector<std::string>& command,
                                           const std::vector<std::string>& settings) {
  // bwrap carries out its file system options in the order given, so the order of the insertions
  // below matters. The environment is cleared, which is why each variable the program needs is set
  // again further down.
  std::vector<std::string> args = {"--unshare-all", "--die-with-parent", "--new-session",
                                   "--info-fd", std::to_string(sandbox_info_fd),
                                   "--clearenv", "--ro-bind", "/usr", "/usr"};
  // The merged-/usr links, or the folders themselves where they are folders.
  for (const char* top : {"/bin", "/lib", "/lib64", "/sbin"}) {
    bool is_link = false;
    if (is_link_or_missing(top, is_link)) continue;
    if (is_link) {
      char target[4096];
      const ssize_t n = ::readlink(top, target, sizeof target - 1);
      if (n <= 0) continue;
      // readlink doesn't terminate the text, so the length it returned is used. A link from /bin
      // to usr/bin becomes "--symlink usr/bin /bin".
      args.insert(args.end(), {"--symlink", std::string(target, static_cast<std::size_t>(n)), top});
    } else {
      args.insert(args.end(), {"--ro-bind", top, top});
    }
  }
  args.insert(args.end(), {"--ro-bind", "/etc", "/etc"});
  std::error_code ec;
  if (fs::is_directory("/opt", ec)) args.insert(args.end(), {"--ro-bind", "/opt", "/opt"});
  // The empty /tmp has to come before the binds that follow: the work folder usually lies under
  // /tmp and would be hidden if the order were reversed.
  args.insert(args.end(), {"--dev", "/dev", "--proc", "/proc", "--tmpfs", "/tmp"});
  if (auto dir = program_directory(soffice)) args.insert(args.end(), {"--ro-bind", *dir, *dir});
  const std::string work = work_folder.string();
  // The work folder is the one place from the host bound writable, at the same path inside and
  // outside, so the paths in the command hold in both.
  args.insert(args.end(), {"--bind", work, work, "--chdir", work, "--setenv", "HOME", work,
                           "--setenv", "PATH", "/usr/bin:/bin", "--setenv", "TMPDIR", "/tmp"});
  for (const std::string& setting : settings) {
    // Splits at the first equals sign, so later ones stay in the value: "LC_ALL=a=b" sets LC_ALL
    // to "a=b".
    const std::size_t equals = setting.find('=');
    if (equals == std::string::npos || equals == 0) continue;
    args.insert(args.end(), {"--setenv", setting.substr(0, equals), setting.substr(equals + 1)});
  }
  // The "--" ends bwrap's own options, so what follows is taken as the program and its arguments.
  args.insert(args.end(), {"--", soffice});
  args.insert(args.end(), command.begin(), command.end());
  return args;
}

OfficeRunLimits office_run_limits() {
  OfficeRunLimits limits;
#ifdef VARNOSTA_TEST_BUILD
  if (const char* v = std::getenv("VARNOSTA_OFFICE_TIME_LIMIT_FOR_TESTING")) {
    const long seconds = std::strtol(v, nullptr, 10);
    // Text that isn't a number reads as 0 and keeps the default, as does a value outside 1 to 119.
    if (seconds > 0 && seconds < 120) limits.time_limit = std::chrono::seconds(seconds);
  }
#endif
  return limits;
}

std::expected<std::vector<std::uint8_t>, std::string> convert_office_file(
    std::string_view file_name, std::span<const std::uint8_t> bytes, const OfficeRunLimits& limits) {
  const auto soffice = find_soffice();
  if (!soffice) {
    return std::unexpected(fmt::format(
        "{}: opening Word, Excel and PowerPoint files needs LibreOffice, which isn't installed "
        "(get it free from https://www.libreoffice.org)",
        file_name));
  }
  const auto extension = office_extension(file_name);
  if (!extension) {
    return std::unexpected(
        prefix_with_file_name(file_name, "this isn't a Word, Excel or PowerPoint file"));
  }
  // Done before this run's own folder exists, so each conversion first clears what earlier
  // processes left.
  remove_stale_work_folders(temporary_folder());
  const fs::path work = new_work_folder_path();
  // mkdir fails if the path already exists, so a folder or link that was there before is never
  // used. Mode 0700 keeps the document private to this user.
  if (::mkdir(work.c_str(), 0700) != 0) {
    return std::unexpected(prefix_with_file_name(
        file_name, "couldn't make a temporary folder: " + last_error().message()));
  }
  // The extension comes from the table and not from the file name, so "Report.DOCX" is written as
  // "document.docx" and the user's own name appears only in messages.
  auto result = run_in(work, *soffice, std::string(*extension), bytes, limits);
  // Runs after success and failure alike; the PDF is already in memory by then.
  remove_work_folder(work);
  if (!result) return std::unexpected(prefix_with_file_name(file_name, std::move(result.error())));
  return result;
}

}  // namespace varnosta::create

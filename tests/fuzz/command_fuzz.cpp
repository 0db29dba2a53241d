// Throws random and mutated payloads at every registered command through the real transport
// (permission table, plugin routing, argument glue, the commands themselves) and checks that
// each call is answered and that the program still saves a note afterwards.
//
//   tevra_command_fuzz [--seconds N] [--calls N] [--seed N] [--keep]
//
// Runs for 60 seconds by default (scripts/test.sh runs it so); longer runs by hand find more.
// Payloads come in five kinds: random JSON, structural mutations of a plausible call, byte-level
// mutations of its text (malformed JSON, invalid UTF-8), deep nesting (10 to 1,000,000 levels)
// and raw byte bodies. Up to eight calls are in flight at once.
//
// Everything happens in a fresh folder under the system's temporary folder: the per-user
// folders point there, the working folder is there, and every string of a payload that could
// name a place outside it is moved inside before it is sent, so no payload touches anything
// else on the machine. The folder must not lie inside a git repository (git commands would
// find that repository); the harness refuses to start then.
//
// Exit status 0: every call answered (or, for the two commands that end the program by design,
// asked it to end) and the program alive at the end. 1: a call went unanswered for 60 s, a
// normal save failed, or the program crashed; the calls concerned are printed. The program
// runs in a child process, so a crash is reported by the parent, which also removes the
// sandbox (--keep leaves it).
#include <fcntl.h>
#include <glib.h>
#include <signal.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "app/command_table.h"
#include "command/declared.h"
#include "headless_app.h"
#include "shell/dialog_preset.h"
#include "shell/ipc.h"
#include "util/json_payload.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;
namespace headless = tevra::headless;

constexpr std::size_t kInFlight = 8;
constexpr auto kAnswerPatience = std::chrono::seconds(60);

// ---------------------------------------------------------------------------------------------
// The sandbox

struct Sandbox {
  fs::path top;              // everything lives below it
  fs::path notes;            // the tracked folder and working folder
  std::string head, parent;  // the commits of notes/repo
};

bool inside_git_repository(fs::path folder) {
  for (; !folder.empty(); folder = folder.parent_path()) {
    std::error_code ec;
    if (fs::exists(folder / ".git", ec)) return true;
    if (folder == folder.root_path()) break;
  }
  return false;
}

void write_file(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string output_of(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    ::pclose(pipe);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

void run_quietly(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
    std::fprintf(stderr, "command fuzz: (set-up step failed, going on) %s\n", command.c_str());
  }
}

// The files the plausible payloads name; put back now and then, since payloads move, rename
// and trash them.
void restore_fixture(const Sandbox& box) {
  std::error_code ec;
  fs::create_directories(box.notes / "sub", ec);
  fs::create_directories(box.notes / "repo", ec);
  const std::map<std::string, std::string> files = {
      {"a.md", "# A\n\nlink to [[b]] and ![img](img.png)\n"},
      {"b.md", "# B\n\nsome text\n"},
      {"sub/c.md", "# C\n"},
      {"img.png", std::string("\x89PNG\r\n\x1a\n", 8) + "not really"},
      {"doc.pdf", "%PDF-1.4\n"},
      {"readonly.pdf", "%PDF-1.4 keep\n"},
  };
  for (const auto& [name, text] : files) {
    if (!fs::exists(box.notes / name, ec)) write_file(box.notes / name, text);
  }
  ::chmod((box.notes / "readonly.pdf").c_str(), 0444);
  if (!fs::is_symlink(box.notes / "link.md", ec))
    fs::create_symlink("a.md", box.notes / "link.md", ec);
  if (!fs::exists(box.notes / "fifo.md", ec)) ::mkfifo((box.notes / "fifo.md").c_str(), 0644);
  if (!fs::exists(box.notes / "socket.md", ec)) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = (box.notes / "socket.md").string();
    if (fd >= 0 && path.size() < sizeof address.sun_path) {
      std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
      (void)::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    if (fd >= 0) ::close(fd);
  }
}

void remove_sandbox(const Sandbox& box) {
  std::error_code ec;
  fs::current_path(fs::temp_directory_path(), ec);
  // Read-only files and folders made by payloads must not stop the clean-up.
  run_quietly("chmod -R u+rwx '" + box.top.string() + "'");
  fs::remove_all(box.top, ec);
}

std::optional<Sandbox> make_sandbox() {
  std::string pattern = (fs::temp_directory_path() / "tevra-fuzz-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return std::nullopt;
  Sandbox box{pattern, fs::path(pattern) / "notes"};
  if (inside_git_repository(box.top)) {
    std::fprintf(stderr, "command fuzz: %s lies inside a git repository; set TMPDIR elsewhere\n",
                 box.top.c_str());
    return std::nullopt;
  }
  const fs::path home = box.top / "home";
  for (const auto& [variable, folder] :
       std::map<std::string, std::string>{{"HOME", ""},
                                          {"XDG_CONFIG_HOME", ".config"},
                                          {"XDG_DATA_HOME", ".local/share"},
                                          {"XDG_CACHE_HOME", ".cache"},
                                          {"XDG_STATE_HOME", ".local/state"},
                                          {"XDG_RUNTIME_DIR", "runtime"}}) {
    fs::create_directories(home / folder);
    ::setenv(variable.c_str(), (home / folder).c_str(), 1);
  }
  ::chmod((home / "runtime").c_str(), 0700);
  // Git finds no repository above the sandbox, and reads no configuration of the machine's.
  ::setenv("GIT_CEILING_DIRECTORIES", box.top.c_str(), 1);
  ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  restore_fixture(box);
  const std::string repo = (box.notes / "repo").string();
  write_file(box.notes / "repo" / "a.md", "# repo note\n");
  run_quietly("git -C '" + repo + "' init -q");
  run_quietly("git -C '" + repo +
              "' -c user.name=f -c user.email=f@f commit -q --allow-empty -m one");
  run_quietly("git -C '" + repo + "' add a.md");
  run_quietly("git -C '" + repo + "' -c user.name=f -c user.email=f@f commit -q -m two");
  write_file(box.notes / "repo" / "a.md", "# repo note, changed\n");
  box.head = output_of("git -C '" + repo + "' rev-parse HEAD");
  box.parent = output_of("git -C '" + repo + "' rev-parse HEAD~1");
  fs::current_path(box.notes);
  return box;
}

// ---------------------------------------------------------------------------------------------
// Keeping payloads inside the sandbox

// The path's components after "." and "" are dropped and ".." taken back lexically; none when a
// ".." climbs above the start.
std::optional<std::vector<std::string>> lexical_components(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    if (part == "..") {
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  return parts;
}

class PathKeeper {
 public:
  explicit PathKeeper(const fs::path& top) {
    auto parts = lexical_components(top.string());
    top_ = parts ? *parts : std::vector<std::string>{};
    top_text_ = top.string();
  }

  // Whether the text, read as a path from any folder inside the sandbox, stays inside it.
  bool safe(const std::string& text) const {
    // "~" is no home here, but a "-" could read as an option: both are kept as plain names.
    if (text.starts_with("~") || text.starts_with("-")) return false;
    if (!text.starts_with("/")) return lexical_components(text).has_value();
    const auto parts = lexical_components(text);
    if (!parts || parts->size() < top_.size()) return false;
    return std::equal(top_.begin(), top_.end(), parts->begin());
  }

  // The text moved inside the sandbox: its ".." components made plain names.
  std::string contain(const std::string& text) const {
    std::string out = top_text_;
    std::size_t start = 0;
    while (start <= text.size()) {
      std::size_t end = text.find('/', start);
      if (end == std::string::npos) end = text.size();
      std::string part = text.substr(start, end - start);
      if (part == "..") part = "dotdot";
      if (part.starts_with("~") || part.starts_with("-")) part[0] = '_';
      if (!part.empty()) out += "/" + part;
      start = end + 1;
    }
    return out;
  }

  // Moves every unsafe string of the value inside; answers whether anything changed.
  bool contain_all(Json& value) const {
    bool changed = false;
    // A heap stack: the value may be as deep as the parser allows.
    std::vector<Json*> pending{&value};
    while (!pending.empty()) {
      Json* node = pending.back();
      pending.pop_back();
      if (node->is_string()) {
        if (!safe(node->get_ref<const std::string&>())) {
          *node = contain(node->get<std::string>());
          changed = true;
        }
      } else if (node->is_object()) {
        for (auto it = node->begin(); it != node->end(); ++it) {
          if (it.key() != tevra::util::kDuplicateMembersKey) pending.push_back(&it.value());
        }
      } else if (node->is_array()) {
        for (Json& element : *node) pending.push_back(&element);
      }
    }
    return changed;
  }

 private:
  std::vector<std::string> top_;
  std::string top_text_;
};

// ---------------------------------------------------------------------------------------------
// Payloads

enum class Kind { random, mutated, text, deep, bytes, count };
constexpr std::array<const char*, static_cast<int>(Kind::count)> kKindNames = {
    "random", "mutated", "text", "deep", "bytes"};

struct Call {
  std::string command;
  std::string body;
  std::string content_type = "application/json";
  std::map<std::string, std::string> headers;
  Kind kind = Kind::random;
};

// The words of a text, split at blanks.
std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = std::min(text.find(' ', start), text.size());
    if (end > start) out.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// Every key some command reads, so random objects often hit a real one.
const std::vector<std::string> kKeys = words(
    "path content root roots maxBytes bytes src dest from to fromRoot toRoot paths folderId "
    "filter dirs config repoRoot relPath filePath folderPath oldPath newPath lastModified sha "
    "olderPath olderSha newerPath newerSha entries ids generation needle fallbackLength active "
    "event version req receipt rollback id payload target handler eventId directory ext message "
    "title kind mtime deferBaseline scanId emitProgress maxDepth dirBudget trackedExtensions "
    "ignoredDirs excludedPaths emptyDirs assetExtensions fingerprint checkGitignore "
    "rootDescendOnly token html directive blocked");

Json scan_config() {
  return Json::parse(R"({"ignoredDirs": ["node_modules"], "ignoredDirPaths": [],
    "trackedExtensions": ["md"], "excludedSuffixes": [], "dottedExcludedExtensions": [],
    "excludedPaths": [], "maxDepth": 8, "dirBudget": 1000, "rootDescendOnly": null,
    "scanId": "s1", "emitProgress": true, "fingerprint": true, "checkGitignore": true})");
}

Json watch_filter() {
  return Json::parse(R"({"ignoredDirs": [".git"], "ignoredDirPaths": [],
    "trackedExtensions": ["md"], "excludedSuffixes": [], "dottedExcludedExtensions": [],
    "emptyDirs": [], "excludedPaths": [], "assetExtensions": ["png"]})");
}

// Plausible arguments per command, the starting points of mutation.
std::map<std::string, std::vector<Json>> seed_payloads(const Sandbox& box) {
  const fs::path& n = box.notes;
  const auto p = [&n](const char* name) { return (n / name).string(); };
  const std::string root = n.string();
  const std::string repo = p("repo");
  const Json roots = {root};
  std::map<std::string, std::vector<Json>> seeds;
  for (const char* command : {"fs_file_exists", "fs_dir_exists", "fs_path_exists",
                              "fs_read_text_file", "fs_read_dir", "fs_canonicalize"}) {
    seeds[command] = {{{"path", p("a.md")}},
                      {{"path", root}},
                      {{"path", p("fifo.md")}},
                      {{"path", p("socket.md")}},
                      {{"path", p("link.md")}}};
  }
  seeds["fs_write_text_file"] = {{{"path", p("a.md")}, {"content", "# A\nsaved\n"}},
                                 {{"path", p("link.md")}, {"content", "through the link"}},
                                 {{"path", p("fifo.md")}, {"content", "x"}}};
  seeds["fs_create_text_file"] = {{{"path", p("new.md")}, {"content", "new"}, {"root", root}}};
  seeds["fs_create_dir_all"] = {{{"path", p("made/deeper")}, {"root", root}}};
  seeds["fs_canonical_files_present"] = {{{"paths", {p("a.md"), p("link.md"), p("fifo.md")}}}};
  seeds["fs_move_file"] = {
      {{"from", p("b.md")}, {"to", p("sub/b.md")}, {"fromRoot", root}, {"toRoot", root}}};
  seeds["fs_move_dir"] = {
      {{"from", p("sub")}, {"to", p("made/sub")}, {"fromRoot", root}, {"toRoot", root}}};
  seeds["fs_rename_file"] = {{{"from", p("b.md")}, {"to", p("b2.md")}}};
  seeds["fs_rename_dir"] = {{{"from", p("sub")}, {"to", p("sub2")}, {"root", root}}};
  seeds["fs_trash_file"] = {{{"path", p("b.md")}}};
  seeds["fs_trash_dir"] = {{{"path", p("sub")}, {"root", root}}};
  seeds["fs_read_binary_file"] = {{{"path", p("img.png")}, {"roots", roots}, {"maxBytes", 4096}}};
  seeds["fs_write_binary_file"] = {{{"path", p("new.png")}, {"bytes", {1, 2, 3}}, {"root", root}}};
  seeds["fs_copy_file"] = {{{"src", p("img.png")}, {"dest", p("copy.png")}, {"root", root}}};
  seeds["fs_write_export_file"] = {{{"path", p("doc.pdf")}, {"bytes", {37, 80, 68, 70}}},
                                   {{"path", p("readonly.pdf")}, {"bytes", {37, 80}}}};
  seeds["fs_resolve_image_asset"] = {{{"path", p("img.png")}, {"roots", roots}},
                                     {{"path", p("fifo.md")}, {"roots", roots}}};
  seeds["html_frame_open"] = {
      {{"token", "0123456789abcdef0123456789abcdef"}, {"html", "<p>x</p>"}, {"directory", root}}};
  seeds["html_frame_close"] = {{{"token", "0123456789abcdef0123456789abcdef"}}};
  seeds["log_csp_violation"] = {{{"directive", "img-src"}, {"blocked", "https://a.example/x"}}};
  seeds["fs_scan_tree"] = {{{"root", root}, {"config", scan_config()}}};
  seeds["fs_scan_fingerprint"] = {{{"root", root}, {"config", scan_config()}}};
  seeds["fs_watch_folder"] = {{{"folderId", "f1"}, {"path", root}, {"filter", watch_filter()}}};
  seeds["fs_unwatch_folder"] = {{{"folderId", "f1"}}};
  seeds["fs_update_watch_empty_dirs"] = {{{"folderId", "f1"}, {"dirs", {"sub"}}}};
  seeds["git_repo_root"] = {{{"filePath", p("repo/a.md")}, {"roots", roots}}};
  seeds["git_folder_repo_root"] = {{{"folderPath", repo}, {"roots", roots}}};
  seeds["git_index_version"] = {{{"repoRoot", repo}}};
  seeds["git_index_matches_file"] = {{{"oldPath", p("repo/a.md")},
                                      {"newPath", p("repo/a.md")},
                                      {"roots", roots},
                                      {"lastModified", 0}}};
  seeds["git_file_log"] = {{{"repoRoot", repo}, {"relPath", "a.md"}, {"roots", roots}}};
  seeds["git_commit_diff"] = {
      {{"repoRoot", repo}, {"relPath", "a.md"}, {"sha", box.head}, {"roots", roots}}};
  seeds["git_range_diff"] = {{{"repoRoot", repo},
                              {"olderPath", "a.md"},
                              {"olderSha", box.parent},
                              {"newerPath", "a.md"},
                              {"newerSha", box.head},
                              {"roots", roots}}};
  seeds["git_working_diff"] = {{{"repoRoot", repo}, {"relPath", "a.md"}, {"roots", roots}}};
  seeds["git_working_diff_against"] = {{{"repoRoot", repo},
                                        {"olderPath", "a.md"},
                                        {"olderSha", box.parent},
                                        {"relPath", "a.md"},
                                        {"roots", roots}}};
  seeds["git_fetch"] = {{{"folderPath", repo}, {"roots", roots}}};
  seeds["git_merge_ff"] = {{{"folderPath", repo}, {"roots", roots}}};
  seeds["local_search_register"] = {{{"entries",
                                      {{{"id", "a"},
                                        {"path", p("a.md")},
                                        {"content", "alpha"},
                                        {"mtime", 1},
                                        {"deferBaseline", false}},
                                       {"b", p("b.md"), nullptr, nullptr, true}}}}};
  for (const char* command : {"local_search_remove", "local_search_heads", "local_search_baselines",
                              "local_search_links"}) {
    seeds[command] = {{{"ids", {"a", "b"}}}};
  }
  seeds["local_search_scan"] = {{{"generation", 1}, {"needle", {97, 108}}, {"fallbackLength", 0}}};
  seeds["set_window_close_guard"] = {{{"active", true}}};
  seeds["log_update_event"] = {{{"event", "downloaded"}, {"version", "1.2.3"}},
                               {{"event", {{"applying", nullptr}}}, {"version", "9"}}};
  seeds["sync_enroll"] = {{{"req", {{"folder", root}}}}};
  seeds["sync_prepare_folders"] = {{{"req", {root}}}};
  seeds["sync_finish_folder_preparation"] = {{{"receipt", "r"}, {"rollback", false}}};
  seeds["md_default_set"] = {{{"id", "tevra"}}};
  seeds["plugin:event|listen"] = {
      {{"event", "fs:change"}, {"target", {{"kind", "Any"}}}, {"handler", 3}}};
  seeds["plugin:event|unlisten"] = {{{"event", "fs:change"}, {"eventId", 3}}};
  seeds["plugin:event|emit"] = {{{"event", "note-saved"}, {"payload", {{"path", p("a.md")}}}}};
  seeds["plugin:event|emit_to"] = {{{"target", "main"}, {"event", "x"}, {"payload", 1}}};
  seeds["plugin:path|resolve_directory"] = {{{"directory", "AppConfig"}, {"path", "x"}}};
  seeds["plugin:path|resolve"] = {{{"paths", {"a", "b/../c"}}}};
  seeds["plugin:path|join"] = {{{"paths", {"a", "b"}}}};
  for (const char* command : {"plugin:path|normalize", "plugin:path|dirname", "plugin:path|extname",
                              "plugin:path|is_absolute"}) {
    seeds[command] = {{{"path", p("a.md")}}};
  }
  seeds["plugin:path|basename"] = {{{"path", p("a.md")}, {"ext", ".md"}}};
  seeds["plugin:dialog|message"] = {{{"message", "hello"}, {"title", "t"}, {"kind", "info"}}};
  return seeds;
}

class PayloadMaker {
 public:
  PayloadMaker(std::uint64_t seed, const Sandbox& box, const PathKeeper& keeper)
      : random_(seed), box_(box), keeper_(keeper), seeds_(seed_payloads(box)) {}

  Call make(const std::string& command) {
    Call call;
    call.command = command;
    const unsigned roll = below(100);
    if (roll < 20) {
      call.kind = Kind::random;
      call.body = dump(random_object(3));
    } else if (roll < 60) {
      call.kind = Kind::mutated;
      Json value = seed_of(command);
      for (unsigned i = 0, n = 1 + below(3); i < n; ++i) mutate(value, 0);
      call.body = dump(value);
    } else if (roll < 88) {
      call.kind = Kind::text;
      call.body = mutate_text(dump(seed_of(command)));
    } else if (roll < 95) {
      call.kind = Kind::deep;
      call.body = deep_payload(command);
    } else {
      call.kind = Kind::bytes;
      call.content_type = "application/octet-stream";
      call.body = random_bytes(below(64));
      if (below(2) == 0) call.headers["tevra-path"] = header_path(".pdf");
      if (below(2) == 0) call.headers["tevra-root"] = header_path("");
      return call;
    }
    contain(call);
    return call;
  }

  std::uint64_t below(std::uint64_t n) {
    return n == 0 ? 0 : std::uniform_int_distribution<std::uint64_t>(0, n - 1)(random_);
  }

 private:
  static std::string dump(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
  }

  Json seed_of(const std::string& command) {
    const auto it = seeds_.find(command);
    if (it == seeds_.end() || it->second.empty()) return random_object(2);
    return it->second[below(it->second.size())];
  }

  std::string random_bytes(std::size_t count) {
    std::string out(count, '\0');
    for (char& c : out) c = static_cast<char>(below(256));
    return out;
  }

  std::string random_string() {
    // clang-format off
    static const std::vector<std::string> pieces = {
        "", "a.md", "..", "/", "//", ".", "sub", "\\", "%2e%2e", "~", "x.pdf", "y.png", "\xC3\xA9",
        "\xF0\x9F\x93\x9D", "\xE2\x80\xAE", " ", "\t", "\n", "\"", "*", "?", "HEAD", "HEAD~99",
        "--help", "-c", "fifo.md", "socket.md", "link.md", "readonly.pdf", "Any", "AppConfig",
        "main", "tv://close-requested", "applying", "downloaded"};
    // clang-format on
    switch (below(6)) {
      case 0:
        return random_bytes(below(12));  // often not UTF-8
      case 1:
        return std::string(below(2) ? 4096 : 70000, 'x');
      case 2:
        return std::string("a\0b", 3);
      case 3:
        return (box_.notes / pieces[below(pieces.size())]).string();
      default: {
        std::string out;
        for (unsigned i = 0, n = 1 + below(4); i < n; ++i) {
          if (i > 0 && below(2)) out += "/";
          out += pieces[below(pieces.size())];
        }
        return out;
      }
    }
  }

  Json random_number() {
    // clang-format off
    static const std::vector<Json> edges = {
        0, -1, 1, 255, 256, 65535, 65536, 4294967295ULL, 4294967296ULL, 9007199254740993ULL,
        18446744073709551615ULL, -9223372036854775807LL - 1, 1.5, -0.0, 1e308, 2.0};
    // clang-format on
    return edges[below(edges.size())];
  }

  Json random_value(int depth) {
    switch (below(depth > 0 ? 8 : 5)) {
      case 0:
        return nullptr;
      case 1:
        return below(2) == 0;
      case 2:
        return random_number();
      case 3:
      case 4:
        return random_string();
      case 5:
      case 6: {
        Json array = Json::array();
        for (unsigned i = 0, n = below(5); i < n; ++i) array.push_back(random_value(depth - 1));
        return array;
      }
      default:
        return random_object(depth - 1);
    }
  }

  Json random_object(int depth) {
    Json object = Json::object();
    for (unsigned i = 0, n = below(6); i < n; ++i) {
      const std::string key = below(5) ? kKeys[below(kKeys.size())] : random_string();
      object[key] = random_value(depth);
    }
    return object;
  }

  // One change somewhere in the value.
  void mutate(Json& value, int depth) {
    if ((value.is_object() || value.is_array()) && !value.empty() && depth < 6 && below(3)) {
      if (value.is_object()) {
        auto it = value.begin();
        std::advance(it, static_cast<long>(below(value.size())));
        return mutate(it.value(), depth + 1);
      }
      return mutate(value[below(value.size())], depth + 1);
    }
    switch (below(7)) {
      case 0:
        value = random_value(2);
        return;
      case 1:
        if (value.is_object() && !value.empty()) {
          auto it = value.begin();
          std::advance(it, static_cast<long>(below(value.size())));
          value.erase(it);
        } else {
          value = nullptr;
        }
        return;
      case 2:
        if (value.is_object()) {
          value[kKeys[below(kKeys.size())]] = random_value(1);
        } else if (value.is_array()) {
          value.push_back(random_value(1));
        } else {
          value = Json::array({value});
        }
        return;
      case 3:
        if (value.is_string()) {
          std::string text = value.get<std::string>();
          const std::string piece = random_string();
          text.insert(below(text.size() + 1), piece.substr(0, 40));
          value = text;
        } else {
          value = random_string();
        }
        return;
      case 4:
        value = random_number();
        return;
      case 5:
        value = Json::object({{kKeys[below(kKeys.size())], value}});
        return;
      default:
        if (value.is_array()) {
          for (unsigned i = 0, n = below(300); i < n; ++i) value.push_back(random_number());
        } else {
          value = random_string();
        }
        return;
    }
  }

  std::string mutate_text(std::string text) {
    // clang-format off
    static const std::vector<std::string> tokens = {
        "{", "}", "[", "]", ",", ":", "\"", "\\", "\\u0000", "\\ud800", "null", "1e999", "-", "0.",
        "true", "\"path\":\"x\"", "\"path\":", "{\"path\":1,\"path\":2}", "\xFF", "\xC0\x80",
        "\xED\xA0\x80", "/*"};
    // clang-format on
    for (unsigned i = 0, n = 1 + below(4); i < n; ++i) {
      const std::size_t at = below(text.size() + 1);
      switch (below(6)) {
        case 0:
          if (!text.empty() && at < text.size()) text[at] = static_cast<char>(below(256));
          break;
        case 1:
          text.insert(at, tokens[below(tokens.size())]);
          break;
        case 2:
          text.erase(at, below(8));
          break;
        case 3:
          text.resize(at);
          break;
        case 4: {
          const std::size_t length = below(text.size() - std::min(at, text.size()) + 1);
          const std::string copy = text.substr(std::min(at, text.size()), length);
          text.insert(below(text.size() + 1), copy);
          break;
        }
        default:
          text.insert(at, random_bytes(below(6)));
          break;
      }
    }
    return text;
  }

  // A payload nested at one of the depths that matter, under a key the command may read.
  std::string deep_payload(const std::string& command) {
    static const std::vector<std::size_t> depths = {10, 511, 512, 513, 100000};
    std::size_t depth = depths[below(depths.size())];
    if (below(20) == 0) depth = 1000000;
    const Json seed = seed_of(command);
    std::string key = "payload";
    if (seed.is_object() && !seed.empty() && below(3)) {
      auto it = seed.begin();
      std::advance(it, static_cast<long>(below(seed.size())));
      key = it.key();
    }
    const bool objects = below(2) == 0;
    std::string text = "{" + dump(Json(key)) + ":";
    text.reserve(text.size() + depth * 6 + 2);
    for (std::size_t i = 1; i < depth; ++i) text += objects ? "{\"a\":" : "[";
    text += objects ? "{}" : "[]";
    for (std::size_t i = 1; i < depth; ++i) text += objects ? "}" : "]";
    // Sometimes cut short or left unclosed: the parser must stop at the limit either way.
    if (below(8) == 0) text.resize(text.size() / 2);
    return text + "}";
  }

  std::string header_path(const std::string& extension) {
    std::string path = (box_.notes / ("raw" + std::to_string(below(4)) + extension)).string();
    static const std::vector<std::string> junk = {"%",   "%zz", "%00",    "%FF",
                                                  "%2F", "x",   "%C3%28", "%2Fsub"};
    std::string encoded;
    for (const char c : path) {
      if (g_ascii_isalnum(c) || c == '/' || c == '.' || c == '-' || c == '_') {
        encoded += c;
      } else {
        char escape[4];
        std::snprintf(escape, sizeof escape, "%%%02X", static_cast<unsigned char>(c));
        encoded += escape;
      }
    }
    if (below(3) == 0) encoded += junk[below(junk.size())];
    return encoded;
  }

  // Sends the text as it is when the program would read only safe strings out of it;
  // otherwise the strings are moved inside the sandbox and the value written again.
  void contain(Call& call) {
    auto parsed = tevra::util::parse_payload(call.body);
    if (!parsed) return;  // the program will not read it either
    if (keeper_.contain_all(*parsed)) call.body = dump(*parsed);
  }

  std::mt19937_64 random_;
  const Sandbox& box_;
  const PathKeeper& keeper_;
  std::map<std::string, std::vector<Json>> seeds_;
};

// ---------------------------------------------------------------------------------------------
// Reporting a crash

// The calls in flight, in memory shared with the parent process, which outlives a crash of
// the program and tells what it was doing.
struct InFlightNote {
  char text[512];
  volatile sig_atomic_t used;
};
InFlightNote* in_flight_notes = nullptr;  // kInFlight of them

bool share_in_flight_notes() {
  void* memory = ::mmap(nullptr, sizeof(InFlightNote) * kInFlight, PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return false;
  in_flight_notes = static_cast<InFlightNote*>(memory);
  return true;
}

void note_in_flight(std::size_t slot, const Call& call) {
  std::string text = call.command + " [" + kKindNames[static_cast<int>(call.kind)] + "] " +
                     call.body.substr(0, 300);
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20) c = '?';
  }
  in_flight_notes[slot].used = 0;
  std::snprintf(in_flight_notes[slot].text, sizeof in_flight_notes[slot].text, "%s", text.c_str());
  in_flight_notes[slot].used = 1;
}

// Waits for the fuzzing child; a child killed by a signal crashed, and its calls in flight are
// printed. Answers the exit status for the harness.
int supervise(pid_t child) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  std::fprintf(stderr, "command fuzz: the program crashed (%s); calls in flight:\n",
               WIFSIGNALED(status) ? ::strsignal(WTERMSIG(status)) : "unknown");
  for (std::size_t i = 0; i < kInFlight; ++i) {
    if (in_flight_notes[i].used) std::fprintf(stderr, "  %s\n", in_flight_notes[i].text);
  }
  return 1;
}

// ---------------------------------------------------------------------------------------------
// Running

struct Options {
  double seconds = 60;
  std::uint64_t calls = 0;  // 0: until the time is up
  std::uint64_t seed = 0;
  bool keep = false;
};

std::optional<Options> parse_options(int argc, char** argv) {
  Options options;
  options.seed = static_cast<std::uint64_t>(Clock::now().time_since_epoch().count());
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    const bool has_value = i + 1 < argc;
    if (flag == "--seconds" && has_value) {
      options.seconds = std::atof(argv[++i]);
    } else if (flag == "--calls" && has_value) {
      options.calls = std::strtoull(argv[++i], nullptr, 10);
    } else if (flag == "--seed" && has_value) {
      options.seed = std::strtoull(argv[++i], nullptr, 10);
    } else if (flag == "--keep") {
      options.keep = true;
    } else {
      return std::nullopt;
    }
  }
  return options;
}

struct Slot {
  struct Shared {
    std::mutex mutex;
    std::optional<tevra::shell::SchemeResponse> response;
  };
  std::shared_ptr<Shared> shared;
  Call call;
  Clock::time_point started;
  std::uint64_t exits_before = 0;
};

class Fuzzer {
 public:
  Fuzzer(const tevra::shell::AppHandle& app, std::shared_ptr<headless::HeadlessWebView> webview,
         std::atomic<std::uint64_t>& exits)
      : app_(app), webview_(std::move(webview)), exits_(exits) {}

  void send(std::size_t index, Call call) {
    Slot& slot = slots_[index];
    note_in_flight(index, call);
    slot.shared = std::make_shared<Slot::Shared>();
    slot.started = Clock::now();
    slot.exits_before = exits_.load();
    auto request = headless::ipc_request(call.command, call.body, webview_, call.content_type);
    for (const auto& [name, value] : call.headers) request.headers[name] = value;
    slot.call = std::move(call);
    tevra::shell::handle_ipc_request(
        app_, std::move(request),
        tevra::shell::SchemeResponder([shared = slot.shared](tevra::shell::SchemeResponse r) {
          std::lock_guard lock(shared->mutex);
          shared->response = std::move(r);
        }));
  }

  // The answer of the slot, once there is one. A call of a command that ends the program by
  // design counts as answered by its request to end.
  std::optional<tevra::shell::SchemeResponse> answer(std::size_t index) {
    Slot& slot = slots_[index];
    {
      std::lock_guard lock(slot.shared->mutex);
      if (slot.shared->response) {
        tevra::shell::SchemeResponse response = std::move(*slot.shared->response);
        slot.shared->response.reset();
        // An answer still being written is awaited to its end.
        if (response.body_stream) response.body = response.body_stream->read_all();
        return response;
      }
    }
    if (ends_program(slot.call.command) && exits_.load() > slot.exits_before) {
      return tevra::shell::SchemeResponse{0, "", {}, "asked the program to end"};
    }
    return std::nullopt;
  }

  bool overdue(std::size_t index) const {
    return Clock::now() - slots_[index].started > kAnswerPatience;
  }
  const Call& call(std::size_t index) const { return slots_[index].call; }

  static bool ends_program(const std::string& command) {
    return command == "restart_for_update" || command == "quit_without_saving";
  }

 private:
  tevra::shell::AppHandle app_;
  std::shared_ptr<headless::HeadlessWebView> webview_;
  std::atomic<std::uint64_t>& exits_;
  std::array<Slot, kInFlight> slots_;
};

std::optional<tevra::shell::SchemeResponse> call_now(
    const tevra::shell::AppHandle& app, const std::shared_ptr<headless::HeadlessWebView>& webview,
    const std::string& command, const Json& args) {
  return headless::call_and_wait(app, headless::ipc_request(command, args.dump(), webview),
                                 kAnswerPatience);
}

// An answer's value as the page reads it: a text member sent after the JSON is put back in
// place. Anything unreadable is null, never an exception.
Json answer_value(const tevra::shell::SchemeResponse& response) {
  const std::string whole = response.body + response.body_tail;
  const std::string_view body(whole);
  const auto layout = tevra::shell::text_member_layout(response.content_type);
  if (layout && layout->json_length > body.size()) return nullptr;
  Json value = Json::parse(layout ? body.substr(0, layout->json_length) : body, nullptr, false);
  if (value.is_discarded()) return nullptr;
  if (layout && value.is_object())
    value[layout->member] = std::string(body.substr(layout->json_length));
  return value;
}

// The text of a note read through fs_read_text_file, or empty when the answer holds none.
std::string read_content(const tevra::shell::SchemeResponse& response) {
  const Json value = answer_value(response);
  if (!value.is_object()) return {};
  const auto content = value.find("content");
  return content != value.end() && content->is_string() ? content->get<std::string>() : "";
}

// A note saved and read back, and an event sent: what a page does all day.
bool program_is_alive(const tevra::shell::AppHandle& app,
                      const std::shared_ptr<headless::HeadlessWebView>& webview, const Sandbox& box,
                      std::uint64_t round) {
  // In a folder no payload names, so that payloads moving or trashing the notes folder meanwhile
  // cannot make a live program look dead.
  std::error_code ec;
  fs::create_directories(box.top / "alive", ec);
  const std::string note = (box.top / "alive" / "note.md").string();
  const std::string text = "# still here\n\nround " + std::to_string(round) + "\n";
  const auto saved =
      call_now(app, webview, "fs_write_text_file", {{"path", note}, {"content", text}});
  const auto read = call_now(app, webview, "fs_read_text_file", {{"path", note}});
  const auto emitted =
      call_now(app, webview, "plugin:event|emit", {{"event", "alive"}, {"payload", {1, 2}}});
  const bool ok = saved && saved->status == 200 && read && read->status == 200 &&
                  read_content(*read) == text && emitted && emitted->status == 200;
  if (!ok) {
    std::fprintf(stderr, "command fuzz: a normal save, read or event failed: %s | %s | %s\n",
                 saved ? saved->body.c_str() : "(no answer)",
                 read ? read->body.substr(0, 200).c_str() : "(no answer)",
                 emitted ? emitted->body.c_str() : "(no answer)");
  }
  return ok;
}

struct Tally {
  std::uint64_t sent = 0, answered = 0, accepted = 0, ended = 0, liveness_checks = 0;
  std::array<std::uint64_t, static_cast<int>(Kind::count)> by_kind{};
  double seconds = 0;
  bool failed = false;
};

// Keeps kInFlight calls going until the time or the count is up, then waits for the last
// answers. Every ten seconds the program must still save a note.
Tally run(const tevra::shell::AppHandle& app,
          const std::shared_ptr<headless::HeadlessWebView>& webview, const Sandbox& box,
          PayloadMaker& maker, Fuzzer& fuzzer, const std::vector<std::string>& commands,
          const Options& options) {
  Tally tally;
  const auto start = Clock::now();
  const auto stop_at = start + std::chrono::duration_cast<Clock::duration>(
                                   std::chrono::duration<double>(options.seconds));
  std::array<bool, kInFlight> busy{};
  std::set<std::string> watched;
  auto last_check = start;
  const auto finish = [&](bool failed) {
    tally.failed = failed;
    tally.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return tally;
  };

  for (;;) {
    const bool more = Clock::now() < stop_at && (options.calls == 0 || tally.sent < options.calls);
    bool any_busy = false;
    for (std::size_t i = 0; i < kInFlight; ++i) {
      if (busy[i]) {
        auto response = fuzzer.answer(i);
        if (!response) {
          if (fuzzer.overdue(i)) {
            const Call& call = fuzzer.call(i);
            std::fprintf(stderr, "command fuzz: no answer within 60 s: %s [%s] %s\n",
                         call.command.c_str(), kKindNames[static_cast<int>(call.kind)],
                         call.body.substr(0, 500).c_str());
            return finish(true);
          }
          any_busy = true;
          continue;
        }
        busy[i] = false;
        in_flight_notes[i].used = 0;
        ++tally.answered;
        if (response->status == 0) ++tally.ended;
        if (response->status == 200) ++tally.accepted;
        // Watches would pile up, each holding one of the user's few inotify instances.
        const Call& call = fuzzer.call(i);
        if (call.command == "fs_watch_folder" && response->status == 200) {
          auto args = tevra::util::parse_payload(call.body);
          if (args && args->is_object()) {
            const auto id = args->find("folderId");
            if (id != args->end() && id->is_string()) watched.insert(id->get<std::string>());
          }
        }
      }
      if (!busy[i] && more) {
        Call call = maker.make(commands[maker.below(commands.size())]);
        ++tally.by_kind[static_cast<int>(call.kind)];
        fuzzer.send(i, std::move(call));
        busy[i] = true;
        any_busy = true;
        ++tally.sent;
      }
    }
    if (!any_busy) break;
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(50);

    // With the calls in flight still running: the program must keep up.
    for (const std::string& id : watched) {
      (void)call_now(app, webview, "fs_unwatch_folder", {{"folderId", id}});
    }
    watched.clear();
    if (Clock::now() - last_check > std::chrono::seconds(10)) {
      last_check = Clock::now();
      ++tally.liveness_checks;
      if (!program_is_alive(app, webview, box, tally.liveness_checks)) return finish(true);
      restore_fixture(box);
    }
  }
  ++tally.liveness_checks;
  return finish(!program_is_alive(app, webview, box, tally.liveness_checks));
}

}  // namespace

int main(int argc, char** argv) {
  const auto options = parse_options(argc, argv);
  if (!options) {
    std::fprintf(stderr, "usage: %s [--seconds N] [--calls N] [--seed N] [--keep]\n", argv[0]);
    return 2;
  }
  // Dialogs answer from an empty preset: refused, never shown.
  ::setenv(tevra::shell::kDialogPresetVariable, "{}", 1);
  const auto box = make_sandbox();
  if (!box || !share_in_flight_notes()) return 1;
  std::fflush(nullptr);
  // The program runs in a child, so that a crash is reported and the sandbox still removed.
  const pid_t child = ::fork();
  if (child < 0) return 1;
  if (child > 0) {
    const int status = supervise(child);
    if (!options->keep) remove_sandbox(*box);
    return status;
  }
  const PathKeeper keeper(box->top);

  std::atomic<std::uint64_t> exits{0};
  std::atomic<std::uint64_t> events{0};
  headless::HeadlessShell backend([&events](std::string, nlohmann::ordered_json) { ++events; },
                                  [&exits](int) { ++exits; });
  auto made = headless::make_headless_app(backend, {"tevra-command-fuzz", "--automation"});
  if (!made) {
    std::fprintf(stderr, "command fuzz: %s\n", made.error().c_str());
    return 1;
  }
  const tevra::shell::AppHandle app = std::move(*made);
  auto webview = std::make_shared<headless::HeadlessWebView>();

  std::vector<std::string> commands = tevra::app::make_command_table()->names();
  // The declared commands of the plugins the headless application has.
  for (const tevra::command::Declaration& declared : tevra::command::declarations()) {
    if (!declared.plugin.empty() && app.plugin(declared.plugin) != nullptr) {
      commands.push_back(declared.full_name());
    }
  }
  PayloadMaker maker(options->seed, *box, keeper);
  Fuzzer fuzzer(app, webview, exits);

  std::printf("command fuzz: %zu commands, seed %llu, sandbox %s\n", commands.size(),
              static_cast<unsigned long long>(options->seed), box->top.c_str());
  std::fflush(stdout);

  const Tally tally = run(app, webview, *box, maker, fuzzer, commands, *options);
  std::printf(
      "command fuzz: %llu payloads in %.1f s (random %llu, mutated %llu, text %llu, deep %llu, "
      "bytes %llu): %llu answered (%llu accepted, %llu ended the program by design), %llu "
      "events, %llu liveness checks; %s\n",
      static_cast<unsigned long long>(tally.sent), tally.seconds,
      static_cast<unsigned long long>(tally.by_kind[0]),
      static_cast<unsigned long long>(tally.by_kind[1]),
      static_cast<unsigned long long>(tally.by_kind[2]),
      static_cast<unsigned long long>(tally.by_kind[3]),
      static_cast<unsigned long long>(tally.by_kind[4]),
      static_cast<unsigned long long>(tally.answered),
      static_cast<unsigned long long>(tally.accepted), static_cast<unsigned long long>(tally.ended),
      static_cast<unsigned long long>(events.load()),
      static_cast<unsigned long long>(tally.liveness_checks),
      tally.failed ? "FAILED" : "the program is alive");
  std::fflush(stdout);
  // Work still running on the pools (a watch, a scan) is not waited for.
  std::_Exit(tally.failed ? 1 : 0);
}

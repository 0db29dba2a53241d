/*
 * Downloads a URL into either a size-limited string or a new file. Both entry points pass a write
 * callback and its sink to perform, which checks the URL, configures a fresh curl handle, blocks
 * until the transfer ends and accepts only a 2xx answer. The entry points then deal with what the
 * sink knows and curl does not: overflow, or a failed flush or close.
 */
#include "plugins/updater/fetch.h"

#include <curl/curl.h>

#include <cstdio>
#include <memory>

namespace tevra::plugins::updater {
namespace {

struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

struct TextSink {
  std::string body;
  std::size_t limit = 0;
  bool overflow = false;
};

// Called once per chunk. With a limit of 10 and 8 bytes held, a chunk of 2 still fits, while one
// of 3 sets `overflow` and is not appended at all.
std::size_t to_text(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<TextSink*>(user);
  const std::size_t bytes = size * count;
  if (sink->body.size() + bytes > sink->limit) {
    sink->overflow = true;
    return 0;  // aborts the transfer
  }
  sink->body.append(data, bytes);
  return bytes;
}

std::size_t to_file(char* data, std::size_t size, std::size_t count, void* user) {
  // fwrite counts items, so multiplying by `size` gives the bytes curl expects; a short count
  // makes curl stop with a write error.
  return std::fwrite(data, size, count, static_cast<std::FILE*>(user)) * size;
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

Status<> perform(const std::string& url, const FetchRules& rules, curl_write_callback write,
                 void* sink) {
  if (!url_allowed(url, rules)) return err("the updater refuses to fetch " + url);
  // Runs once per process, and static initialization makes that thread-safe. A failure is
  // remembered too, so later fetches fail the same way.
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!ready) return err("the network library could not start");
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return err("the network library could not start");
  CURL* handle = curl.get();
  char message[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, message);
  // Keeps libcurl from using signals for timeouts, which does not mix with threads.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  // Makes answers of 400 and above fail the transfer, so an error page is not taken as the body.
  curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(handle, CURLOPT_USERAGENT, "tevra-updater");
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, rules.loopback_http ? "http,https" : "https");
  if (rules.loopback_http) {
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  } else {
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  }
  // This limit spans the whole transfer; when it is unset, only the connection phase below is
  // bounded, at 30 seconds.
  if (rules.timeout_ms) curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, *rules.timeout_ms);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, 30000L);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, write);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, sink);
  const CURLcode code = curl_easy_perform(handle);
  if (code != CURLE_OK) {
    return err("the update could not be fetched from " + url + ": " +
               (message[0] ? std::string(message) : std::string(curl_easy_strerror(code))));
  }
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  // Catches what FAILONERROR lets through, such as a 302 that is not followed in loopback mode.
  if (status < 200 || status >= 300) {
    return err("the update server answered " + std::to_string(status) + " for " + url);
  }
  return ok_status();
}

}  // namespace

bool url_allowed(std::string_view url, const FetchRules& rules) {
  if (starts_with(url, "https://")) return true;
  if (!rules.loopback_http) return false;
  return starts_with(url, "http://127.0.0.1:") || starts_with(url, "http://127.0.0.1/");
}

Result<std::string> fetch_text(const std::string& url, const FetchRules& rules, std::size_t limit) {
  TextSink sink;
  sink.limit = limit;
  auto done = perform(url, rules, to_text, &sink);
  // Tested before `done`, because an overflow also makes the transfer fail, with a curl message
  // that would hide the real cause.
  if (sink.overflow) return err("the release description from " + url + " is too large");
  if (!done) return err(std::move(done).error());
  return std::move(sink.body);
}

Status<> fetch_to_file(const std::string& url, const FetchRules& rules,
                       const std::filesystem::path& file) {
  // The "x" makes fopen fail if the file exists. The early return then leaves that file alone, so
  // the removal below only concerns a file this call created.
  std::FILE* out = std::fopen(file.c_str(), "wbx");
  if (!out) return err("the update cannot be saved in " + file.parent_path().string());
  auto done = perform(url, rules, to_file, out);
  const bool flushed = std::fflush(out) == 0;
  const bool closed = std::fclose(out) == 0;
  // A full disk may show only when buffers are flushed or closed. An earlier fetch error is kept,
  // being the first cause.
  if (done && (!flushed || !closed)) done = err("the update could not be saved completely");
  if (!done) {
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
  }
  return done;
}

}  // namespace tevra::plugins::updater

/*
 * Holds one process-wide spdlog logger and sends messages to it when there is one. install builds
 * the file and standard output sinks and hands them to install_sinks, which sets up a logger and
 * swaps it in through set_logger. enabled and write each fetch their own copy through current, so
 * a logger replaced meanwhile stays alive until the calls using it are done.
 */
#include "util/log.h"

#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <mutex>

namespace tevra::log {
namespace {

// The one logger of the process. Replaced only by install/uninstall; readers take a copy.
std::mutex g_install_mutex;
std::shared_ptr<spdlog::logger> g_logger;  // guarded by g_install_mutex for writes
std::atomic<bool> g_has_logger{false};

spdlog::level::level_enum to_spdlog(Level level) {
  switch (level) {
    case Level::trace:
      return spdlog::level::trace;
    case Level::debug:
      return spdlog::level::debug;
    case Level::info:
      return spdlog::level::info;
    case Level::warn:
      return spdlog::level::warn;
    case Level::error:
      return spdlog::level::err;
  }
  return spdlog::level::err;
}

std::shared_ptr<spdlog::logger> current() {
  // Without a logger this skips the mutex. The flag is only a hint: uninstall may run before the
  // lock is taken, so callers still check for null.
  if (!g_has_logger.load(std::memory_order_acquire)) return nullptr;
  std::lock_guard lock(g_install_mutex);
  return g_logger;
}

void set_logger(std::shared_ptr<spdlog::logger> logger) {
  std::lock_guard lock(g_install_mutex);
  g_logger = std::move(logger);
  g_has_logger.store(g_logger != nullptr, std::memory_order_release);
}

}  // namespace

Status<> install(const FileSettings& settings) {
  try {
    std::error_code ec;
    std::filesystem::create_directories(settings.directory, ec);
    if (ec) return err("failed to create the log directory: " + ec.message());
    // The last argument keeps one rotated file beside the current one. The sink throws when it
    // cannot open the file, which the catch below turns into an error result.
    auto file = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
        (settings.directory / settings.file_name).string(), settings.max_file_size, 1);
    auto out = std::make_shared<spdlog::sinks::stdout_sink_mt>();
    install_sinks({out, file}, Level::warn);
    return ok_status();
  } catch (const std::exception& e) {
    return err(e.what());
  }
}

void install_sinks(std::vector<std::shared_ptr<spdlog::sinks::sink>> sinks, Level level) {
  auto logger = std::make_shared<spdlog::logger>("tevra", sinks.begin(), sinks.end());
  logger->set_pattern("[%Y-%m-%d][%H:%M:%S][%l]%v", spdlog::pattern_time_type::utc);
  logger->set_level(to_spdlog(level));
  // At the warning level that install sets, this flushes each message that passes.
  logger->flush_on(spdlog::level::warn);
  set_logger(std::move(logger));
}

void uninstall() {
  set_logger(nullptr);
}

bool enabled(Level level) {
  auto logger = current();
  return logger && logger->should_log(to_spdlog(level));
}

void write(Level level, std::string_view target, std::string_view message) {
  auto logger = current();
  if (!logger) return;
  try {
    // The message is an argument, not the format, so braces in it are printed as they are.
    logger->log(to_spdlog(level), "[{}] {}", target, message);
  } catch (...) {
    // A failing log must never stop the caller.
  }
}

}  // namespace tevra::log

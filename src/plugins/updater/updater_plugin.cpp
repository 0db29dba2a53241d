/*
 * Offers, downloads and installs program updates through four commands whose work runs on the
 * pool. A check stores a newer release as the current offer under a fresh rid, a download attaches
 * a verified package to that offer, and an install puts the package over the program and clears
 * the offer. The commands share one UpdaterState: its source and program path are set in
 * initialize and only read afterwards, while the mutex guards the offer and the rid counter.
 * Download and install must name the current rid, so a request for a replaced offer gets an error.
 */
#include "plugins/updater/updater_plugin.h"

#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>

#include "command/declared.h"
#include "command/pool_task.h"
#include "plugins/updater/command_decls.h"
#include "plugins/updater/fetch.h"
#include "plugins/updater/install.h"
#include "plugins/updater/release.h"
#include "plugins/updater/signature.h"
#include "shell/app.h"
#include "util/log.h"

namespace tevra::plugins {
namespace {

using command::Host;
using command::InvokeRequest;
using shell::AppHandle;
using Plan = Result<command::TaskPlan, command::Rejection>;

constexpr std::string_view kTarget = "app_lib::updater";
constexpr std::size_t kDescriptionLimit = 1 << 20;

// Where updates come from, fixed when the plugin starts.
struct Source {
  std::string endpoint;  // empty: nothing is ever offered
  std::string pubkey;
  // Becomes true only under "--automation" with both variables set; settings cannot turn it on.
  bool loopback_http = false;
};

// The one release on offer, named by its rid, and its verified package once downloaded.
struct Offer {
  std::uint64_t rid = 0;
  updater::Release release;
  // Empty until a download has passed verification; install refuses an offer whose path is empty.
  std::filesystem::path package;
};

struct UpdaterState {
  Source source;
  std::filesystem::path program;  // the program file as it was when the program started
  // Guards next_rid and offer. The network calls run without it, so a slow server does not hold up
  // the other commands.
  std::mutex mutex;
  // Rids are not reused during a run, so one from an earlier check cannot match a later offer,
  // even of the same version.
  std::uint64_t next_rid = 1;
  std::optional<Offer> offer;
};

bool has_argument(const std::vector<std::string>& args, std::string_view wanted) {
  // The first argument is the program's own name and is skipped; the empty case keeps the start
  // from passing the end.
  return std::find(args.begin() + (args.empty() ? 0 : 1), args.end(), wanted) != args.end();
}

Source source_from(const AppHandle& app, const nlohmann::json& settings) {
  Source source;
  if (has_argument(app.args(), "--automation")) {
    // Tests never reach a real server: their endpoint and key, or no updates at all.
    const char* endpoint = g_getenv("TEVRA_UPDATER_ENDPOINT");
    const char* key = g_getenv("TEVRA_UPDATER_PUBKEY");
    if (endpoint && key && *endpoint && *key) {
      source.endpoint = endpoint;
      source.pubkey = key;
      source.loopback_http = true;
    }
    // Returns even when the variables are missing, so the configured server is not used under
    // "--automation".
    return source;
  }
  if (!settings.is_object()) return source;
  const auto endpoints = settings.find("endpoints");
  // Only the first endpoint is used; the rest of the list is ignored.
  if (endpoints != settings.end() && endpoints->is_array() && !endpoints->empty() &&
      endpoints->front().is_string()) {
    source.endpoint = endpoints->front().get<std::string>();
  }
  const auto pubkey = settings.find("pubkey");
  if (pubkey != settings.end() && pubkey->is_string()) source.pubkey = pubkey->get<std::string>();
  // No package could be verified without a key, so a missing key turns updates off at the check
  // instead of failing after a download.
  if (source.pubkey.empty()) source.endpoint.clear();
  return source;
}

// The call's time limit: a positive number of milliseconds, at most a day.
std::optional<long> timeout_of(std::optional<double> ms) {
  // Written as !(x > 0) so that NaN is refused too; x <= 0 would let it through.
  if (!ms || !(*ms > 0)) return std::nullopt;
  // The cap is applied before the cast, because converting a double too large for long is
  // undefined. 2500.7 becomes 2500, and infinity becomes one day.
  return static_cast<long>(std::min(*ms, 86'400'000.0));
}

command::Outcome check(UpdaterState& state, const std::string& current,
                       std::optional<long> timeout) {
  // A null answer means there is nothing to install; the same answer is given below when the
  // release is not newer.
  if (state.source.endpoint.empty()) return command::answer(nullptr);
  const updater::FetchRules rules{state.source.loopback_http, timeout};
  auto text = updater::fetch_text(state.source.endpoint, rules, kDescriptionLimit);
  if (!text) return command::reject(std::move(text).error());
  auto release = updater::parse_release(*text, updater::platform_key());
  if (!release) return command::reject(std::move(release).error());
  const auto order = updater::compare_versions(release->version, current);
  std::lock_guard lock(state.mutex);
  // Versions that cannot be compared count as not newer. An earlier offer is withdrawn here, but a
  // failed fetch or parse above leaves it in place.
  if (!order || *order <= 0) {
    state.offer.reset();
    return command::answer(nullptr);
  }
  Offer offer{state.next_rid++, std::move(*release), {}};
  // Built before the offer is moved into the state, since it reads the offer's fields.
  nlohmann::json answer = {{"rid", offer.rid},
                           {"currentVersion", current},
                           {"version", offer.release.version},
                           {"date", nullptr},
                           {"body", nullptr}};
  if (!offer.release.pub_date.empty()) answer["date"] = offer.release.pub_date;
  if (!offer.release.notes.empty()) answer["body"] = offer.release.notes;
  state.offer = std::move(offer);
  return command::answer(answer);
}

// Answers a copy, so that download can go on using the release after the lock is released.
Result<updater::Release> offered(UpdaterState& state, std::uint64_t rid) {
  std::lock_guard lock(state.mutex);
  if (!state.offer || state.offer->rid != rid) return err("the update is no longer offered");
  return state.offer->release;
}

Status<> download(UpdaterState& state, const std::filesystem::path& cache, std::uint64_t rid,
                  std::optional<long> timeout) {
  TEVRA_TRY(release, offered(state, rid));
  // The key and signature are parsed before the fetch, so a malformed one costs no download.
  TEVRA_TRY(key, updater::parse_public_key(state.source.pubkey));
  TEVRA_TRY(signature, updater::parse_signature(release.signature));
  const auto folder = cache / "updates";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return err("the update cannot be saved in " + folder.string() + ": " + ec.message());
  // The process id and rid keep two running programs, or two offers of one version, from writing
  // to the same file: version 1.4.0, process 812 and rid 3 give "tevra-1.4.0.812.3.download".
  const auto file = folder / ("tevra-" + release.version + "." + std::to_string(::getpid()) + "." +
                              std::to_string(rid) + ".download");
  std::filesystem::remove(file, ec);
  const updater::FetchRules rules{state.source.loopback_http, timeout};
  if (auto fetched = updater::fetch_to_file(release.url, rules, file); !fetched) return fetched;
  if (auto verified = updater::verify_file(file, signature, key); !verified) {
    std::filesystem::remove(file, ec);
    log::warn(kTarget, "[updater] refused {}: {}", release.version, verified.error());
    return verified;
  }
  // A check may have replaced or withdrawn the offer during the fetch, so the rid is compared
  // again before the package is recorded; a file that no longer belongs to the offer is deleted.
  std::lock_guard lock(state.mutex);
  if (!state.offer || state.offer->rid != rid) {
    std::filesystem::remove(file, ec);
    return err("the update is no longer offered");
  }
  if (!state.offer->package.empty()) std::filesystem::remove(state.offer->package, ec);
  state.offer->package = file;
  return ok_status();
}

Status<> install(UpdaterState& state, std::uint64_t rid) {
  // Held through the whole replacement, so a check cannot change the offer while its package is
  // being installed.
  std::lock_guard lock(state.mutex);
  if (!state.offer || state.offer->rid != rid) return err("the update is no longer offered");
  if (state.offer->package.empty()) return err("the update has not been downloaded");
  // A failure leaves the offer and its package path as they were, so install can be called again
  // with the same rid.
  if (auto installed = updater::install_program(state.offer->package, state.program); !installed) {
    return installed;
  }
  std::error_code ec;
  std::filesystem::remove(state.offer->package, ec);
  log::info(kTarget, "[updater] installed {} over {}", state.offer->release.version,
            state.program.string());
  // From here a second install with this rid is told that the update is no longer offered.
  state.offer.reset();
  return ok_status();
}

using command::on_pool;

class UpdaterPlugin final : public shell::Plugin {
 public:
  // Each handler copies the shared state pointer, and each pool task takes its own copy along with
  // the plain values it needs, so a running task does not depend on the plugin, the host or the
  // arguments staying alive.
  UpdaterPlugin() {
    namespace decl = updater::decl;
    const auto failed = command::JobFailure::runtime_text();
    command::add_task<decl::Check>(
        commands_, failed,
        [state = state_](const Host& host, InvokeRequest&, const decl::Check::Args& args) -> Plan {
          std::string current = AppHandle::of(host).config().version;
          return on_pool([state, current = std::move(current), timeout = timeout_of(args.timeout)] {
            return check(*state, current, timeout);
          });
        });
    command::add_task<decl::Download>(
        commands_, failed,
        [state = state_](const Host& host, InvokeRequest&,
                         const decl::Download::Args& args) -> Plan {
          // The cache folder is looked up before the work goes to the pool, because the task keeps
          // no reference to the host.
          TEVRA_TRY(cache, AppHandle::of(host).app_cache_dir());
          return on_pool([state, cache, rid = args.rid, timeout = timeout_of(args.timeout)] {
            return command::answer_status(download(*state, cache, rid, timeout));
          });
        });
    command::add_task<decl::Install>(
        commands_, failed,
        [state = state_](const Host&, InvokeRequest&, const decl::Install::Args& args) -> Plan {
          return on_pool(
              [state, rid = args.rid] { return command::answer_status(install(*state, rid)); });
        });
    command::add_task<decl::DownloadAndInstall>(
        commands_, failed,
        [state = state_](const Host& host, InvokeRequest&,
                         const decl::DownloadAndInstall::Args& args) -> Plan {
          TEVRA_TRY(cache, AppHandle::of(host).app_cache_dir());
          return on_pool([state, cache, rid = args.rid,
                          timeout = timeout_of(args.timeout)]() -> command::Outcome {
            if (auto done = download(*state, cache, rid, timeout); !done) {
              return command::reject(std::move(done).error());
            }
            // The lock is free between the two steps, so install compares the rid again and fails
            // if a check replaced the offer in between.
            return command::answer_status(install(*state, rid));
          });
        });
  }

  std::string_view name() const override { return "updater"; }

  Status<> initialize(const AppHandle& app, const nlohmann::json& settings) override {
    state_->source = source_from(app, settings);
    std::error_code ec;
    // Read once at the start, because Linux adds " (deleted)" to this link after the running file
    // has been replaced, and the text would then no longer name the program's path.
    state_->program = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ok_status();
  }

 private:
  std::shared_ptr<UpdaterState> state_ = std::make_shared<UpdaterState>();
};

}  // namespace

std::unique_ptr<shell::Plugin> make_updater_plugin() {
  return std::make_unique<UpdaterPlugin>();
}

}  // namespace tevra::plugins

/*
 * Decides which image files the page may load and gives each a version text made from its
 * modification time and size. The command resolves a path against the given roots, records the
 * canonical path as granted and answers it with the version. ImageAssets keeps the grants behind a
 * mutex, with a network flag for each path, and has separate permits for local and network files.
 */
#include "render/image_assets.h"

#include "command/declared.h"
#include "fs/binary_files.h"
#include "fs/image_policy.h"
#include "fs/path_guard.h"
#include "render/command_decls.h"
#include "util/path_text.h"
#include "util/utf8.h"

namespace tevra::render {
namespace {

class SystemAssetFileSource final : public AssetFileSource {
 public:
  Result<platform::UniqueFd, AssetOpenError> open(const std::string& path) const override {
    return open_asset_checked(path);
  }
  std::optional<platform::UniqueFd> open_at_once(const std::string& path) const override {
    return open_asset_checked_at_once(path);
  }
  bool is_unc_verbatim(const std::string& path) const override {
    return fs::network_share_of(path).has_value();
  }
};

// Digits come out lowest first and go in at the front: 300 yields c, 2, 1 and becomes "12c". Zero
// needs its own case, since the loop would give an empty string.
std::string hex(unsigned __int128 value) {
  if (value == 0) return "0";
  std::string digits;
  while (value != 0) {
    digits.insert(digits.begin(), "0123456789abcdef"[static_cast<unsigned>(value & 0xf)]);
    value >>= 4;
  }
  return digits;
}

// Widening comes before the multiplication, as a signed 64-bit product would overflow for times
// after the year 2262. Seconds must not be negative, or the cast would wrap to a huge number.
unsigned __int128 nanoseconds_since_epoch(std::int64_t seconds, std::int64_t nanoseconds) {
  return static_cast<unsigned __int128>(seconds) * 1000000000U +
         static_cast<unsigned __int128>(nanoseconds);
}

}  // namespace

std::shared_ptr<const AssetFileSource> system_asset_file_source() {
  static const auto source = std::make_shared<const SystemAssetFileSource>();
  return source;
}

ImageAssets::ImageAssets(std::shared_ptr<const AssetFileSource> source)
    : source_(std::move(source)),
      local_permits_(util::Semaphore::create(kLocalAssetPermits)),
      unc_permits_(util::Semaphore::create(kNetworkAssetPermits)) {}

// The network test runs before the lock is taken. Granting a path again just refreshes its flag.
void ImageAssets::grant(const std::string& path) {
  const bool network = source_->is_unc_verbatim(path);
  std::lock_guard lock(mutex_);
  granted_.insert_or_assign(path, network);
}

// None means not granted, false a local file and true one on a network share.
std::optional<bool> ImageAssets::granted(std::string_view path) const {
  std::lock_guard lock(mutex_);
  const auto it = granted_.find(std::string(path));
  if (it == granted_.end()) return std::nullopt;
  return it->second;
}

// One second after the epoch and 255 bytes give "3b9aca00-ff". A file dated before the epoch uses
// the current time, so its version changes as the clock moves; if the clock is before the epoch
// too, the time part is "0".
std::string image_version(const struct timespec& modified, std::uint64_t size,
                          std::chrono::system_clock::time_point now) {
  unsigned __int128 mtime = 0;
  if (modified.tv_sec >= 0) {
    mtime = nanoseconds_since_epoch(modified.tv_sec, modified.tv_nsec);
  } else if (const auto since = now.time_since_epoch(); since.count() >= 0) {
    mtime = static_cast<unsigned __int128>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(since).count());
  }
  return hex(mtime) + "-" + hex(size);
}

Result<ResolvedImageAsset> resolve_image_asset(std::string_view path,
                                               const std::vector<std::string>& roots) {
  TEVRA_TRY(canonical, fs::check_image_asset_path(path, roots));
  struct stat st;
  if (::stat(canonical.c_str(), &st) != 0) return err(fs::io_error_text(errno));
  const auto size = static_cast<std::uint64_t>(st.st_size);
  // A file of exactly kMaxAssetBytes is still accepted.
  if (size > kMaxAssetBytes) return err(fs::image_too_large_text(kMaxAssetBytes));
  std::string version = image_version(st.st_mtim, size, std::chrono::system_clock::now());
  return ResolvedImageAsset{std::move(canonical), std::move(version)};
}

void register_image_asset_commands(command::CommandTable& table) {
  using Plan = Result<command::TaskPlan, command::Rejection>;
  command::add_task<decl::FsResolveImageAsset>(
      table, command::JobFailure::runtime_text(),
      [](const command::Host& host, const command::InvokeRequest&,
         decl::FsResolveImageAsset::Args args) -> Plan {
        // The grant is made only after the path has resolved, and before the answer goes out, so a
        // request the page makes on that answer already finds it.
        command::Job job(
            [assets = host.state<ImageAssets>(), args = std::move(args)]() -> command::Outcome {
              auto resolved = resolve_image_asset(args.path, args.roots);
              if (!resolved) return command::reject(std::move(resolved).error());
              // The grant holds the file's own bytes; the page gets the name as the listing
              // writes it, and the scheme reads the address back into those bytes.
              assets->grant(resolved->path);
              return command::answer(command::Json{{"path", util::path_to_text(resolved->path)},
                                                   {"version", resolved->version}});
            });
        return command::TaskPlan{std::move(job), true};
      });
}

}  // namespace tevra::render

// Image grants: which local image files the `asset` scheme may serve.
//
// The page asks `fs_resolve_image_asset` with an image path and the folders it may come from;
// the image path rule (fs/image_policy.h) answers the canonical path, which is granted here and
// answered with a version that changes whenever the file's modification time or size does.
// Grants last for the whole run. The scheme (asset_scheme.h) opens granted files through the
// state's `AssetFileSource`, which refuses a file whose final location is not the granted path
// and anything that is not a regular file.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "command/table.h"
#include "platform/unique_fd.h"
#include "render/asset_open.h"
#include "util/result.h"
#include "util/runtime.h"

namespace tevra::render {

// The most the asset scheme reads of one file (as much as the frame scheme's limit).
inline constexpr std::uint64_t kMaxAssetBytes = 52428800;
inline constexpr std::size_t kLocalAssetPermits = 16;
inline constexpr std::size_t kNetworkAssetPermits = 4;

// Opens granted files and tells network-share paths apart. Tests put their own in place.
class AssetFileSource {
 public:
  virtual ~AssetFileSource() = default;
  // open_asset_checked (asset_open.h).
  virtual Result<platform::UniqueFd, AssetOpenError> open(const std::string& path) const = 0;
  // open_asset_checked_at_once (asset_open.h): the file when opening it cannot wait, nothing
  // when it might (then `open` is called on the blocking pool). A source that may wait never
  // opens at once.
  virtual std::optional<platform::UniqueFd> open_at_once(const std::string& /*path*/) const {
    return std::nullopt;
  }
  // Whether the path lies on a network file system (NFS, SMB/CIFS, SSHFS): its reads take the
  // network-share permits, so a slow share cannot hold every read slot.
  virtual bool is_unc_verbatim(const std::string& path) const = 0;
};

std::shared_ptr<const AssetFileSource> system_asset_file_source();

class ImageAssets {
 public:
  explicit ImageAssets(std::shared_ptr<const AssetFileSource> source = system_asset_file_source());

  // Adds the path (or refreshes its network-share flag).
  void grant(const std::string& path);
  // The network-share flag of a granted path; none when it was never granted.
  std::optional<bool> granted(std::string_view path) const;

  const AssetFileSource& source() const { return *source_; }
  const std::shared_ptr<util::Semaphore>& local_permits() const { return local_permits_; }
  const std::shared_ptr<util::Semaphore>& unc_permits() const { return unc_permits_; }

 private:
  std::shared_ptr<const AssetFileSource> source_;
  std::shared_ptr<util::Semaphore> local_permits_;
  std::shared_ptr<util::Semaphore> unc_permits_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, bool> granted_;  // guarded by mutex_
};

struct ResolvedImageAsset {
  std::string path;
  std::string version;
};

// "<mtime>-<size>": the modification time in nanoseconds since the Unix epoch and the size in
// bytes, both in lowercase hexadecimal without leading zeros. A time before the epoch is
// replaced by `now` (0 when that is before the epoch too).
std::string image_version(const struct timespec& modified, std::uint64_t size,
                          std::chrono::system_clock::time_point now);

// The image path rule, then the version; a file larger than the scheme ever reads is refused
// with "image exceeds the maximum size: 52428800 bytes". Grants nothing.
Result<ResolvedImageAsset> resolve_image_asset(std::string_view path,
                                               const std::vector<std::string>& roots);

// fs_resolve_image_asset.
void register_image_asset_commands(command::CommandTable& table);

}  // namespace tevra::render

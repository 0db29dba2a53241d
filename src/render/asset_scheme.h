// The `asset` scheme: how the page loads granted local images (asset://localhost/ followed by
// the granted path as one percent-encoded component; the "v" query is the page's own).
//
// Only paths granted by fs_resolve_image_asset are served (403 otherwise, whatever the method),
// only for GET and HEAD (405 with Allow "GET, HEAD"); the file is opened under one of the grants'
// permits (16 local, 4 network share), on the receiving thread when that cannot wait and on the
// blocking pool otherwise, and answered whole, with 200, never in ranges. A
// file that disappeared answers 404, one that became a link elsewhere or something other than
// a regular file 403, one that grew past 50 MiB after its grant 413, any other failure 500.
// Every answer carries Access-Control-Allow-Origin with the requesting window's origin and
// X-Content-Type-Options "nosniff", and no other header than Content-Type, Content-Length and
// Allow where they apply.
#pragma once

#include <string>
#include <string_view>

#include "render/image_assets.h"
#include "shell/app.h"
#include "shell/uri_scheme.h"
#include "util/result.h"

namespace tevra::render {

inline constexpr std::string_view kAssetScheme = "asset";
inline constexpr std::string_view kAssetNotGranted = "asset path not granted";
inline constexpr std::string_view kInvalidAssetPath = "invalid asset path";

// Registers `ImageAssets` as a managed state and the scheme's handler on the builder.
void register_asset_scheme(shell::Builder& builder);

void handle_asset_request(const shell::AppHandle& app, shell::SchemeRequest request,
                          shell::SchemeResponder responder);

// The origin of the window the request came from, as its configuration names its page: the
// application origin for the application's own pages; "" for an unknown window.
std::string allowed_cors_origin(const shell::AppHandle& app, std::string_view webview_label);

struct GrantedAsset {
  std::string path;
  bool network_share = false;
};

// The granted path a request's URL path names, or why it is refused.
Result<GrantedAsset> resolve_asset_path(const ImageAssets& assets, std::string_view uri_path);

// Content-Type by the path's extension.
std::string_view asset_content_type(std::string_view path);

// Answers one request exactly once: an answer given through it, or 500 when it is dropped
// without one (its blocking work failed).
class AssetResponder {
 public:
  AssetResponder(std::string origin, shell::SchemeResponder responder);
  ~AssetResponder();
  AssetResponder(const AssetResponder&) = delete;
  AssetResponder& operator=(const AssetResponder&) = delete;

  // An answer with the status, the CORS and nosniff headers, and the extras.
  shell::SchemeResponse response(int status) const;
  void respond(shell::SchemeResponse response);
  void respond_status(int status) { respond(response(status)); }

 private:
  std::string origin_;
  std::optional<shell::SchemeResponder> responder_;
};

}  // namespace tevra::render

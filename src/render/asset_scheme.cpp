#include "render/asset_scheme.h"

#include <sys/stat.h>

#include <array>
#include <memory>

#include "fs/image_policy.h"
#include "render/web_url.h"
#include "shell/gtk_shell.h"
#include "util/path_text.h"
#include "util/percent.h"
#include "util/utf8.h"

namespace tevra::render {
namespace {

using shell::AppHandle;
using shell::SchemeRequest;
using shell::SchemeResponse;

constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kAssetTypes = {{
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"avif", "image/avif"},
    {"bmp", "image/bmp"},
    {"svg", "image/svg+xml"},
    {"ico", "image/x-icon"},
}};

int status_for(const AssetOpenError& error) {
  switch (error.kind) {
    case AssetOpenError::Kind::not_found:
      return 404;
    case AssetOpenError::Kind::permission_denied:
      return 403;
    case AssetOpenError::Kind::other:
      break;
  }
  return 500;
}

// The origin of a window whose configured address is `url`; an application page (a path of the
// embedded assets) has the application's own origin.
std::string origin_of_window_url(std::string_view url) {
  const auto parsed = parse_web_url(url);
  if (!parsed) return shell::GtkShell::kAppOrigin;
  if (parsed->scheme == "data") return "null";
  if (parsed->scheme == "http" || parsed->scheme == "https") {
    return parsed->host ? url_origin_text(*parsed) : "null";
  }
  if (parsed->scheme == "app") return shell::GtkShell::kAppOrigin;
  // Other custom schemes are reached as "<scheme>://localhost".
  return parsed->scheme + "://localhost";
}

// Whether a request names another requester than the page: the engine sets Origin on a
// cross-origin read and Referer where the policy lets it, and a document's scripts can set
// neither. A user's document in a frame (origin "null" or the frame scheme's) is kept from the
// scheme by its security policy (frame_scheme.h), and a request of its that arrives all the same
// is refused here; a load that names no requester is the page's own (the engine names none on
// the page's image loads).
bool from_elsewhere(const SchemeRequest& request) {
  if (const auto origin = request.headers.find("origin"); origin != request.headers.end()) {
    if (origin->second != shell::GtkShell::kAppOrigin) return true;
  }
  if (const auto referer = request.headers.find("referer"); referer != request.headers.end()) {
    const auto url = parse_web_url(referer->second);
    if (!url || url_origin_text(*url) != shell::GtkShell::kAppOrigin) return true;
  }
  return false;
}

// Answers one granted file from its open descriptor. `read_slot` is the permit the answer
// holds: it goes with the body, so the slot stays taken until the engine has read the file (or
// dropped the answer).
void answer_asset_file(const GrantedAsset& granted, const SchemeRequest& request,
                       AssetResponder& guard, platform::UniqueFd fd,
                       std::shared_ptr<void> read_slot) {
  struct stat st;
  if (::fstat(fd.get(), &st) != 0)
    return guard.respond_status(status_for(asset_error_from_errno(errno)));
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > kMaxAssetBytes) return guard.respond_status(413);

  SchemeResponse answer = guard.response(200);
  answer.content_type = std::string(asset_content_type(granted.path));
  answer.headers["Content-Length"] = std::to_string(size);
  if (request.method == "HEAD") return guard.respond(std::move(answer));
  // The engine reads the file as it needs it: no copy of a large picture is made first, and a
  // file that grows after this look is cut at the size answered here.
  answer.file_body = std::make_shared<shell::SchemeFileBody>(
      shell::SchemeFileBody{std::move(fd), size, std::move(read_slot)});
  guard.respond(std::move(answer));
}

// Opens the granted file the ordinary way (it may wait on the disk: run on the blocking pool)
// and answers it.
void load_asset_file(const ImageAssets& assets, const SchemeRequest& request, AssetResponder& guard,
                     std::shared_ptr<void> read_slot) {
  auto granted = resolve_asset_path(assets, request.path);
  if (!granted) return guard.respond_status(403);
  auto fd = assets.source().open(granted->path);
  if (!fd) return guard.respond_status(status_for(fd.error()));
  answer_asset_file(*granted, request, guard, std::move(*fd), std::move(read_slot));
}

void load_on_blocking_pool(const AppHandle& app, std::shared_ptr<const ImageAssets> assets,
                           std::shared_ptr<AssetResponder> guard, SchemeRequest request,
                           util::Semaphore::Permit permit) {
  app.runtime().spawn_blocking([assets = std::move(assets), guard = std::move(guard),
                                request = std::move(request),
                                permit = std::move(permit)]() mutable {
    load_asset_file(*assets, request, *guard,
                    std::make_shared<util::Semaphore::Permit>(std::move(permit)));
    guard.reset();
  });
}

}  // namespace

void register_asset_scheme(shell::Builder& builder) {
  builder.manage(std::make_shared<ImageAssets>());
  builder.register_asynchronous_uri_scheme_protocol(std::string(kAssetScheme),
                                                    handle_asset_request);
}

// Runs on the thread that receives the request. What needs no disk is decided here (the grant,
// the method); a local file whose open cannot wait is opened and answered here too, which
// spares the hop to another thread that a picture would otherwise wait for. Everything else is
// opened on the blocking pool under its permit.
void handle_asset_request(const AppHandle& app, SchemeRequest request,
                          shell::SchemeResponder responder) {
  const std::string label = request.webview ? request.webview->label() : std::string();
  auto guard =
      std::make_shared<AssetResponder>(allowed_cors_origin(app, label), std::move(responder));
  auto assets = app.state<ImageAssets>();
  // The path first: a request for an ungranted path learns nothing else, whatever its method.
  const auto granted = resolve_asset_path(*assets, request.path);
  if (!granted) return guard->respond_status(403);
  // A frame reaches the pictures of its own folder through its token (frame_scheme.h), never
  // what the page was granted.
  if (from_elsewhere(request)) return guard->respond_status(403);
  if (request.method != "GET" && request.method != "HEAD") {
    SchemeResponse refused = guard->response(405);
    refused.headers["Allow"] = "GET, HEAD";
    return guard->respond(std::move(refused));
  }
  const auto& permits = granted->network_share ? assets->unc_permits() : assets->local_permits();
  if (!granted->network_share) {
    if (auto permit = permits->try_acquire()) {
      if (auto fd = assets->source().open_at_once(granted->path)) {
        return answer_asset_file(*granted, request, *guard, std::move(*fd),
                                 std::make_shared<util::Semaphore::Permit>(std::move(*permit)));
      }
      return load_on_blocking_pool(app, std::move(assets), std::move(guard), std::move(request),
                                   std::move(*permit));
    }
  }
  permits->acquire_async(
      [app, assets, guard, request = std::make_shared<SchemeRequest>(std::move(request))](
          util::Semaphore::Permit permit) mutable {
        load_on_blocking_pool(app, std::move(assets), std::move(guard), std::move(*request),
                              std::move(permit));
      });
}

std::string allowed_cors_origin(const AppHandle& app, std::string_view webview_label) {
  if (!app.get_window(webview_label)) return {};
  for (const shell::WindowConfig& window : app.config().windows) {
    if (window.label == webview_label) return origin_of_window_url(window.url);
  }
  return {};
}

Result<GrantedAsset> resolve_asset_path(const ImageAssets& assets, std::string_view uri_path) {
  if (uri_path.starts_with('/')) uri_path.remove_prefix(1);
  std::string path = util::percent_decode_bytes(uri_path);
  if (!util::is_valid_utf8(path)) return err(std::string(kInvalidAssetPath));
  path = util::text_to_path(path);
  const auto network_share = assets.granted(path);
  // Why an ungranted path is refused is told to no one, so the disk is not asked about it.
  if (!network_share) return err(std::string(kAssetNotGranted));
  return GrantedAsset{std::move(path), *network_share};
}

std::string_view asset_content_type(std::string_view path) {
  const auto extension = fs::lowercase_extension(path);
  if (extension) {
    for (const auto& [name, type] : kAssetTypes) {
      if (*extension == name) return type;
    }
  }
  return "application/octet-stream";
}

AssetResponder::AssetResponder(std::string origin, shell::SchemeResponder responder)
    : origin_(std::move(origin)), responder_(std::move(responder)) {}

AssetResponder::~AssetResponder() {
  if (responder_) respond_status(500);
}

SchemeResponse AssetResponder::response(int status) const {
  SchemeResponse answer{status, {}, {}, {}};
  answer.headers["Access-Control-Allow-Origin"] = origin_;
  answer.headers["X-Content-Type-Options"] = "nosniff";
  return answer;
}

void AssetResponder::respond(SchemeResponse response) {
  if (!responder_) return;
  auto responder = std::move(*responder_);
  responder_.reset();
  responder.respond(std::move(response));
}

}  // namespace tevra::render

/*
 * Answers requests for registered HTML documents and for the images in their folders. A request
 * moves from handle_frame_request onto the runtime, where serve_frame_request tries the URL first
 * as a document, answered straight from HtmlFrames, and then as a neighbour image. Images wait for
 * a permit, are read on the blocking pool and are handed over on the main thread. A frame can be
 * closed or its token registered anew during these waits, so the registration is checked again
 * along the way, and refusals share one 404.
 */
#include "render/frame_scheme.h"

#include <memory>

#include "fs/path_guard.h"
#include "render/html_frames.h"
#include "render/neighbour_image.h"

namespace tevra::render {
namespace {

using shell::AppHandle;
using shell::SchemeRequest;
using shell::SchemeResponder;
using shell::SchemeResponse;

constexpr std::string_view kIndexSuffix = "/index.html";

// The folder is still registered for the token, and is the one the request started with.
bool same_directory(HtmlFrames& frames, std::string_view token, std::string_view kept) {
  // The token alone is not enough: after a close it can be registered again with another folder,
  // and a read begun for the old one must then be refused.
  const auto current = frames.get(token);
  return current && fs::same_path(*current, kept);
}

struct NeighbourRequest {
  std::string token;
  std::string relative_path;
};

// "/<token>/<relative path>": the token must name a frame in the scheme form, whatever the
// query (which is ignored).
std::optional<NeighbourRequest> neighbour_request(const WebUrl& url) {
  const std::string_view path = url.path;
  if (!path.starts_with('/')) return std::nullopt;
  // For "/<token>/img/a.png" the second slash is at index 33, which leaves "/<token>" to check and
  // "img/a.png" to read.
  const std::size_t second = path.find('/', 1);
  if (second == std::string_view::npos) return std::nullopt;
  WebUrl first = url;
  first.path = std::string(path.substr(0, second));
  // frame_token_from_url refuses a URL with a query, so the copy drops it; host, user name,
  // password and port stay in and are still checked.
  first.query.reset();
  auto match = frame_token_from_url(first, false);
  if (match.kind != FrameUrlMatch::Kind::token) return std::nullopt;
  return NeighbourRequest{std::move(match.token), std::string(path.substr(second + 1))};
}

// Hands the answer over on the main thread, unless the frame was closed meanwhile; the permit
// goes back only after the answer was given.
void deliver_frame_response(const AppHandle& app, std::shared_ptr<HtmlFrames> frames,
                            std::string token, SchemeResponse response, SchemeResponder responder,
                            util::Semaphore::Permit permit) {
  auto held = std::make_shared<util::Semaphore::Permit>(std::move(permit));
  app.post_to_main([frames = std::move(frames), token = std::move(token),
                    response = std::make_shared<SchemeResponse>(std::move(response)),
                    responder = std::move(responder), held] {
    // html_frame_close may have run while this task was queued; the image already read is then
    // dropped for a 404.
    responder.respond(frames->contains(token) ? std::move(*response) : frame_refusal());
    held->release();
  });
}

void load_frame_file(const AppHandle& app, const std::shared_ptr<HtmlFrames>& frames,
                     NeighbourRequest request, const std::string& directory,
                     const SchemeResponder& responder, util::Semaphore::Permit permit) {
  if (!same_directory(*frames, request.token, directory)) return responder.respond(frame_refusal());
  auto image = read_neighbour_image(directory, request.relative_path);
  if (!image || !frames->contains(request.token)) return responder.respond(frame_refusal());
  deliver_frame_response(app, frames, std::move(request.token),
                         frame_response_headers(std::move(image->bytes), image->content_type),
                         responder, std::move(permit));
}

void serve_neighbour(const AppHandle& app, std::shared_ptr<HtmlFrames> frames,
                     NeighbourRequest request, const SchemeResponder& responder) {
  auto directory = frames->get(request.token);
  if (!directory) return responder.respond(frame_refusal());
  auto permits = frames->permits();
  // The callback may run much later, when a permit comes free, so it owns all it uses. The permit
  // then travels through the blocking job into the main-thread task, which bounds the images
  // waiting to be handed over as well as the reads.
  permits->acquire_async([app, frames = std::move(frames),
                          request = std::make_shared<NeighbourRequest>(std::move(request)),
                          directory = std::move(*directory),
                          responder](util::Semaphore::Permit permit) mutable {
    if (!same_directory(*frames, request->token, directory)) {
      return responder.respond(frame_refusal());
    }
    app.runtime().spawn_blocking([app, frames, request = std::move(*request),
                                  directory = std::move(directory), responder,
                                  permit = std::move(permit)]() mutable {
      try {
        load_frame_file(app, frames, std::move(request), directory, responder, std::move(permit));
      } catch (...) {
        responder.respond(frame_refusal());
      }
    });
  });
}

void serve_frame_request(const AppHandle& app, const SchemeRequest& request,
                         const SchemeResponder& responder) {
  const auto url = parse_web_url(request.uri);
  if (!url || request.method != "GET") return responder.respond(frame_refusal());
  auto frames = app.state<HtmlFrames>();
  // The document route goes first because "/<token>/index.html" also has the shape of a neighbour
  // path. The method was checked before, so a request other than GET does not use up the
  // document's single serving.
  const FrameUrlMatch document = frame_token_from_url(*url, false);
  if (document.kind == FrameUrlMatch::Kind::token) {
    TakenHtml taken = frames->take_html(document.token);
    switch (taken.kind) {
      case TakenHtml::Kind::not_registered:
        return responder.respond(frame_refusal());
      case TakenHtml::Kind::spent:
        return responder.respond(
            frame_response_headers(spent_page(document.token), "text/html; charset=utf-8"));
      case TakenHtml::Kind::document:
        return responder.respond(
            frame_response_headers(std::move(taken.html), "text/html; charset=utf-8"));
    }
  }
  auto neighbour = neighbour_request(*url);
  if (!neighbour) return responder.respond(frame_refusal());
  serve_neighbour(app, std::move(frames), std::move(*neighbour), responder);
}

}  // namespace

FrameUrlMatch frame_token_from_url(const WebUrl& url, bool http_form_wanted) {
  const bool http_form =
      (url.scheme == "http" || url.scheme == "https") && url.host == kFrameHttpHost;
  const bool scheme_form = url.scheme == kFrameScheme;
  if (!http_form && !scheme_form) return {};
  FrameUrlMatch invalid{FrameUrlMatch::Kind::invalid, {}};
  if (http_form != http_form_wanted) return invalid;
  if (scheme_form && url.host != "localhost") return invalid;
  if (!url.user.empty() || url.password || url.port || url.query) return invalid;
  auto token = frame_token_from_path(url.path);
  if (!token) return invalid;
  return {FrameUrlMatch::Kind::token, std::move(*token)};
}

std::optional<std::string> frame_token_from_path(std::string_view path) {
  if (!path.starts_with('/')) return std::nullopt;
  // The strict comparison leaves at least one character for remove_prefix: a bare "/index.html"
  // keeps its suffix and fails the token check as "index.html". A 44-character path loses 11
  // characters here and the slash below, which leaves 32.
  if (path.size() > kIndexSuffix.size() && path.ends_with(kIndexSuffix)) {
    path.remove_suffix(kIndexSuffix.size());
  }
  path.remove_prefix(1);
  if (!is_frame_token(path)) return std::nullopt;
  return std::string(path);
}

// The token goes into the script unescaped, so pass only one that is_frame_token accepts;
// serve_frame_request has its token from frame_token_from_url, which checked it.
std::string spent_page(std::string_view token) {
  return R"(<!doctype html><meta charset="utf-8"><script>parent.postMessage({type:")" +
         std::string(kFrameSpentMessage) + R"(",token:")" + std::string(token) +
         R"("},"*")</script>)";
}

SchemeResponse frame_response_headers(std::string body, std::string_view content_type) {
  SchemeResponse response;
  response.status = 200;
  response.content_type = std::string(content_type);
  // An SVG image can hold scripts, so images do not get the script permission that documents have.
  response.headers["Content-Security-Policy"] = content_type.starts_with("image/")
                                                    ? "sandbox; script-src 'none'"
                                                    : std::string(kFrameDocumentPolicy);
  // A stored copy could show the document again on a later load without asking take_html, so the
  // spent page would not appear.
  response.headers["Cache-Control"] = "no-store";
  response.headers["X-Content-Type-Options"] = "nosniff";
  response.body = std::move(body);
  return response;
}

SchemeResponse frame_refusal() {
  return SchemeResponse{404, {}, {}, {}};
}

void handle_frame_request(const AppHandle& app, SchemeRequest request, SchemeResponder responder) {
  app.runtime().spawn([app, request = std::move(request), responder = std::move(responder)] {
    serve_frame_request(app, request, responder);
  });
}

}  // namespace tevra::render

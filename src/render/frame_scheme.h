// The `tvframe` scheme: serves the documents registered in `HtmlFrames` to the page's
// sandboxed frames, once each (later loads get a spent page that tells the parent window), and
// the images beside a document (neighbour_image.h).
//
// Routes: "/<token>" and "/<token>/index.html" are the document; "/<token>/<relative path>" is
// a neighbour image of a document registered with its folder. Only GET is served. Every answer
// is 200 with the sandboxing, no-store and nosniff headers, or 404 with an empty body and no
// headers; nothing is logged.
//
// Neighbour reads hold one of the registry's 4 permits from just before the folder is checked
// again until their answer has been handed over on the main thread, where the registration is
// checked a last time (a frame closed meanwhile gets the 404).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "render/web_url.h"
#include "shell/app.h"
#include "shell/uri_scheme.h"

namespace tevra::render {

// The frame scheme's host in the plain-HTTP form some web views use for custom schemes. Such
// URLs are recognised as frame URLs (and refused by the guard), never served.
inline constexpr std::string_view kFrameHttpHost = "tvframe.localhost";
inline constexpr std::string_view kFrameSpentMessage = "tv-frame-spent";

// The policy of a served document: sandboxed with scripts, and free to load from the web, from
// its own token's folder (its own scheme) and from data and blob addresses, but from none of the
// program's other schemes: "*" covers only the web's schemes and the document's own, so the
// asset scheme, where the page's granted pictures are, stays out of its reach. Frames it opens
// may name the application's pages, which the child-frame guard refuses (navigation_guard.h).
inline constexpr std::string_view kFrameDocumentPolicy =
    "sandbox allow-scripts; default-src * tvframe: data: blob: 'unsafe-inline' 'unsafe-eval'; "
    "frame-src * app: tvframe: data: blob:";

struct FrameUrlMatch {
  enum class Kind { token, invalid, not_frame };
  Kind kind = Kind::not_frame;
  std::string token;

  bool frame_like() const { return kind != Kind::not_frame; }
};

// The token of a frame URL: the HTTP form (http or https on kFrameHttpHost) or the scheme form
// (tvframe with host exactly "localhost"); a URL in the other form than the one asked for, or
// with a user name, password, port or query, or another path, is frame-like but invalid.
FrameUrlMatch frame_token_from_url(const WebUrl& url, bool http_form_wanted);

// "/<token>" or "/<token>/index.html"; none for any other path.
std::optional<std::string> frame_token_from_path(std::string_view path);

std::string spent_page(std::string_view token);

// A 200 answer with the frame headers: documents are sandboxed with scripts allowed, images
// with scripts forbidden.
shell::SchemeResponse frame_response_headers(std::string body, std::string_view content_type);
shell::SchemeResponse frame_refusal();

void handle_frame_request(const shell::AppHandle& app, shell::SchemeRequest request,
                          shell::SchemeResponder responder);

}  // namespace tevra::render

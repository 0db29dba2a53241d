// The frame scheme: frame URLs in both forms, the document served once and the spent page
// after it, and neighbour images: refused segments, content that must match the name, SVG
// checks, the size limit, links, pipes and frames closed while an image is on its way.
#include "render/frame_scheme.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "render/image_signature.h"
#include "render/neighbour_image.h"
#include "render/svg_check.h"
#include "render_app.h"
#include "test_support/files.h"

namespace tevra::render {
namespace {

using testing::RenderApp;
using tevra::testing::TempDir;
using tevra::testing::write_file;
using namespace std::string_literals;

// A well-formed token: 32 lower-case hexadecimal digits. The URL table below changes the case of
// some digits to get an invalid one.
const std::string kToken = "0123456789abcdef0123456789abcdef";
// The s suffix keeps the zero bytes. As a plain literal converted to std::string, the text would
// stop at the first \0, after 8 of its 16 bytes.
const std::string kPng = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s;
const std::string kJpeg = "\xff\xd8\xff\xe0\0\x10JFIF"s;

// A URL that does not parse gives a default FrameUrlMatch, so the table can pass raw text without
// checking it first.
FrameUrlMatch match(std::string_view url, bool http_form) {
  const auto parsed = parse_web_url(url);
  return parsed ? frame_token_from_url(*parsed, http_form) : FrameUrlMatch{};
}

TEST(FrameUrls, BothFormsAndWhatMakesThemInvalid) {
  using Kind = FrameUrlMatch::Kind;
  const std::string t = kToken;
  const struct {
    std::string url;
    bool http_form;
    Kind kind;
  } cases[] = {
      {"tvframe://localhost/" + t, false, Kind::token},
      {"tvframe://localhost/" + t + "/index.html", false, Kind::token},
      {"tvframe://localhost/" + t + "#top", false, Kind::token},
      {"TVFRAME://LOCALHOST/" + t, false, Kind::token},
      {"tvframe://localhost/" + t, true, Kind::invalid},  // the other form
      {"tvframe://localhost/" + t + "/", false, Kind::invalid},
      {"tvframe://localhost/" + t + "?a=1", false, Kind::invalid},
      {"tvframe://localhost/" + t + "?", false, Kind::invalid},
      {"tvframe://localhost/" + t + "/INDEX.html", false, Kind::invalid},
      {"tvframe://localhost/" + t + "/pic.png", false, Kind::invalid},
      {"tvframe://localhost/0123456789ABCDEF0123456789abcdef", false, Kind::invalid},
      {"tvframe://localhost/index.html", false, Kind::invalid},
      {"tvframe://localhost:9/" + t, false, Kind::invalid},
      {"tvframe://user@localhost/" + t, false, Kind::invalid},
      {"tvframe://:secret@localhost/" + t, false, Kind::invalid},
      {"tvframe://tvframe.localhost/" + t, false, Kind::invalid},
      {"http://tvframe.localhost/" + t, true, Kind::token},
      {"https://tvframe.localhost/" + t + "/index.html", true, Kind::token},
      {"http://tvframe.localhost:80/" + t, true, Kind::token},  // the default port
      {"http://tvframe.localhost/" + t, false, Kind::invalid},
      {"http://tvframe.localhost:8080/" + t, true, Kind::invalid},
      {"http://localhost/" + t, true, Kind::not_frame},
      {"http://x.tvframe.localhost/" + t, true, Kind::not_frame},
      {"app://tevra.localhost/" + t, false, Kind::not_frame},
      {"about:srcdoc", false, Kind::not_frame},
  };
  for (const auto& c : cases) {
    const FrameUrlMatch m = match(c.url, c.http_form);
    EXPECT_EQ(m.kind, c.kind) << c.url;
    // The token is compared only for accepted URLs; for the other kinds this test promises nothing
    // about its content.
    if (c.kind == Kind::token) {
      EXPECT_EQ(m.token, t) << c.url;
    }
  }
  // The path variant takes the part from the leading slash on and accepts the same two shapes: the
  // token alone, or the token with /index.html. A bare token without the slash is refused.
  EXPECT_EQ(frame_token_from_path("/" + t), t);
  EXPECT_EQ(frame_token_from_path("/" + t + "/index.html"), t);
  for (const std::string& path :
       std::vector<std::string>{t, "/" + t + "/", "/index.html", "//" + t}) {
    EXPECT_EQ(frame_token_from_path(path), std::nullopt) << path;
  }
}

TEST(FrameScheme, ServesTheDocumentOnceThenTheSpentPageThenNothing) {
  RenderApp render;
  // Registered without a folder, so only the document itself can be served under this token.
  ASSERT_TRUE(render.frames->register_frame(kToken, "<p>hello</p>", std::nullopt));
  const std::string url = "tvframe://localhost/" + kToken;

  // Neither a POST nor a HEAD takes the document.
  for (const char* method : {"POST", "HEAD"}) {
    // The refused requests come before the first GET on purpose: that GET still receiving the
    // document proves that they did not use it up.
    const auto refused = render.request(handle_frame_request, url, method);
    EXPECT_EQ(refused.status, 404) << method;
  }
  // A query makes the URL invalid, so this request gets 404 and leaves the document in place too.
  EXPECT_EQ(render.request(handle_frame_request, url + "?x=1").status, 404);

  const auto document = render.request(handle_frame_request, url);
  EXPECT_EQ(document.status, 200);
  EXPECT_EQ(document.body, "<p>hello</p>");
  EXPECT_EQ(document.content_type, "text/html; charset=utf-8");
  // The whole map is compared below, so an additional header fails the test just as a missing one
  // does.
  const std::map<std::string, std::string> document_headers = {
      {"Cache-Control", "no-store"},
      {"Content-Security-Policy", std::string(kFrameDocumentPolicy)},
      {"X-Content-Type-Options", "nosniff"}};
  EXPECT_EQ(document.headers, document_headers);

  // Either accepted path of the document gets the spent page once it was served.
  const auto spent = render.request(handle_frame_request, url + "/index.html");
  // A spent document answers 200 and not 404, because the frame has to load the page for its
  // script to run and report to the parent.
  EXPECT_EQ(spent.status, 200);
  // The message carries the token, which lets a parent holding several frames tell which one asked
  // again.
  EXPECT_EQ(
      spent.body,
      R"(<!doctype html><meta charset="utf-8"><script>parent.postMessage({type:"tv-frame-spent",token:")" +
          kToken + R"("},"*")</script>)");
  // The spent page goes out with exactly the headers of the document, including its policy.
  EXPECT_EQ(spent.headers, document_headers);

  // Removal also forgets that the document was served. The same URL now gives a bare 404 instead
  // of the spent page, with no body, content type or headers.
  render.frames->remove(kToken);
  const auto gone = render.request(handle_frame_request, url);
  EXPECT_EQ(gone.status, 404);
  EXPECT_TRUE(gone.body.empty());
  EXPECT_TRUE(gone.content_type.empty());
  EXPECT_TRUE(gone.headers.empty());
}

// Both paths lead to the document whether or not a folder was registered; the folder decides only
// about other names under the token.
TEST(FrameScheme, TheIndexPathServesADocumentWithoutFolder) {
  RenderApp render;
  ASSERT_TRUE(render.frames->register_frame(kToken, "<p>x</p>", std::nullopt));
  const auto document =
      render.request(handle_frame_request, "tvframe://localhost/" + kToken + "/index.html");
  EXPECT_EQ(document.body, "<p>x</p>");
  // No folder, no neighbours.
  EXPECT_EQ(render.request(handle_frame_request, "tvframe://localhost/" + kToken + "/a.png").status,
            404);
}

// The path is split at its slashes before percent-decoding, and each decoded segment is then
// checked. That is why "a%2Fb.png" is refused rather than read as folder "a" and file "b.png", and
// why "%2e%2e" counts as "..". Windows device names are refused with an extension or a space after
// them ("nul.png", "aux .png"), but only as whole names: "com0.png", "con1.png" and "COM10.png"
// pass.
TEST(NeighbourImages, RefusedAndAcceptedSegments) {
  const std::pair<std::string, bool> cases[] = {
      {"a.png", true},
      {"sub/a.png", true},
      {"com0.png", true},
      {"con1.png", true},
      {"COM10.png", true},
      {"caf%C3%A9.png", true},
      {"..", false},
      {"%2e%2e/a.png", false},
      {"sub/../a.png", false},
      {"./a.png", false},
      {"a%2Fb.png", false},
      {"sub//a.png", false},
      {"", false},
      {"nul.png", false},
      {"com1.png", false},
      {"COM%C2%B9.png", false},  // COM and a superscript one
      {"lpt9.gif", false},
      {"aux .png", false},
      {"CONOUT$.png", false},
      {"a.png.", false},
      {"a.png%20", false},
      {"a:b.png", false},
      {"a%5Cb.png", false},
      {"a%00.png", false},
      {"a%1F.png", false},
      {"a%C2%85.png", false},  // a C1 control character
      {"a%3F.png", false},
      {"a%7C.png", false},
      {"a%FF.png", false},  // not UTF-8
  };
  for (const auto& [path, accepted] : cases) {
    EXPECT_EQ(neighbour_segments(path).has_value(), accepted) << path;
  }
  // The segments come back decoded: %C3%A9 has become the two UTF-8 bytes of one letter. A caller
  // must not decode them a second time.
  EXPECT_EQ(neighbour_segments("sub/caf%C3%A9.png"),
            (std::vector<std::string>{"sub", "caf\u00e9.png"}));
}

// For AVIF the brand decides, not the ftyp box alone. It may be the major brand or stand in the
// list of compatible brands: "mif1" followed by "avif" is accepted, "mif1" followed by "heic" is
// not. The second sample declares a box of 0x1c, or 28, bytes but holds only 24, so the search for
// brands has to work within the bytes at hand.
TEST(NeighbourImages, SignatureSniffing) {
  // The ftyp literals are split after the length because a hexadecimal escape takes in as many
  // digits as follow: in "\x18ftyp" the f would become part of the number. The s suffix applies to
  // the joined literal and keeps its zero bytes.
  const std::pair<std::string, std::optional<std::string_view>> cases[] = {
      {kPng, "image/png"},
      {kJpeg, "image/jpeg"},
      {"GIF89a\x01\0"s, "image/gif"},
      {"GIF87a"s, "image/gif"},
      {"RIFF\x24\0\0\0WEBPVP8 "s, "image/webp"},
      {"\0\0\0\x18"
       "ftypavif\0\0\0\0mif1"s,
       "image/avif"},
      {"\0\0\0\x1c"
       "ftypmif1\0\0\0\0mif1avif"s,
       "image/avif"},
      {"\0\0\0\x1c"
       "ftypmif1\0\0\0\0mif1heic"s,
       std::nullopt},
      {"\0\0\0\x18"
       "ftypheic\0\0\0\0mif1"s,
       std::nullopt},
      {"RIFF\x24\0\0\0WAVEfmt "s, std::nullopt},
      {"<svg/>"s, std::nullopt},
      {""s, std::nullopt},
  };
  for (const auto& [bytes, type] : cases) EXPECT_EQ(sniff_image_type(bytes), type) << bytes;
}

// Accepted text is well-formed XML with one root element written exactly as "svg", without prefix
// or capitals. Any DOCTYPE is refused, even an empty one, so no entities can be declared and
// "&undefined;" stays an error. Comments may stand before and after the root, but text or a second
// root may not. A leading UTF-8 byte order mark is tolerated.
TEST(NeighbourImages, SvgChecks) {
  const std::pair<std::string, bool> cases[] = {
      {R"(<svg xmlns="http://www.w3.org/2000/svg"><rect/></svg>)", true},
      {"<?xml version=\"1.0\"?>\n<!-- made by hand -->\n<svg><g/><!-- x --></svg>\n<!-- end -->",
       true},
      {"<svg><text>a &lt; b &amp; c &#x41;</text><![CDATA[<x>]]><?pi data?></svg>", true},
      {"<svg><script>alert(1)</script></svg>", true},  // never runs: images forbid scripts
      {"<!DOCTYPE svg><svg/>", false},
      {R"(<!DOCTYPE svg [<!ENTITY a "b">]><svg>&a;</svg>)", false},
      {"<svg/><svg/>", false},
      {"<svg:svg xmlns:svg=\"http://www.w3.org/2000/svg\"/>", false},
      {"<SVG/>", false},
      {"<html/>", false},
      {"text<svg/>", false},
      {"<svg>&undefined;</svg>", false},
      {"<svg>&#0;</svg>", false},
      {"<svg><g></svg>", false},
      {"<svg>", false},
      {"", false},
      {"\xef\xbb\xbf<svg/>", true},
  };
  for (const auto& [text, accepted] : cases) {
    EXPECT_EQ(check_neighbour_svg(text), accepted) << text;
  }
}

class NeighbourFolder : public ::testing::Test {
 protected:
  // The document is never fetched in the tests of this fixture, so they also show that images are
  // available before it has been served.
  void SetUp() override {
    write_file(dir / "a.png", kPng);
    write_file(dir / "Photo.PNG", kPng);
    write_file(dir / "com0.png", kPng);
    // PNG bytes under a .jpg name: a real image, but not the one its name promises.
    write_file(dir / "png-named.jpg", kPng);
    write_file(dir / "sub" / "b.jpeg", kJpeg);
    write_file(dir / "pic.svg", "<svg><circle r='1'/></svg>");
    write_file(dir / "bad.svg", "<!DOCTYPE svg><svg/>");
    // The link points to an image that is itself served, so a refusal can only come from the link.
    std::filesystem::create_symlink(dir / "a.png", dir / "link.png");
    std::filesystem::create_directory_symlink(dir / "sub", dir / "linked");
    // Opening a pipe for reading normally blocks until a writer appears, and none ever does here.
    // A server that opened it in the plain way would hang this test.
    ASSERT_EQ(::mkfifo((dir / "pipe.png").c_str(), 0600), 0);
    // The folder must be passed at registration; the tests have no other way to attach it to the
    // token.
    ASSERT_TRUE(render.frames->register_frame(kToken, "<p>", dir.path().string()));
  }

  // Appends the text unencoded, so a caller can send escapes such as "..%2Fa.png" or a query
  // exactly as a page would.
  shell::SchemeResponse get(const std::string& relative) {
    return render.request(handle_frame_request, "tvframe://localhost/" + kToken + "/" + relative);
  }

  // Declared before the application and therefore destroyed after it: the folder still exists
  // while the application shuts down.
  TempDir dir;
  RenderApp render;
};

// The type sent is settled by name and content together: "png-named.jpg" holds a valid PNG and
// still gets 404. Extensions are compared without regard to case, as "Photo.PNG" shows. Unlike the
// document, an image may carry a query.
TEST_F(NeighbourFolder, ServesImagesWhoseContentMatchesTheirName) {
  const struct {
    std::string path;
    int status;
    std::string type;
  } cases[] = {
      {"a.png", 200, "image/png"},
      {"a.png?v=2", 200, "image/png"},  // the query is ignored
      {"Photo.PNG", 200, "image/png"},
      {"com0.png", 200, "image/png"},
      {"sub/b.jpeg", 200, "image/jpeg"},
      {"pic.svg", 200, "image/svg+xml"},
      {"png-named.jpg", 404, ""},
      {"bad.svg", 404, ""},
      {"missing.png", 404, ""},
      {"sub", 404, ""},
      {"sub/..%2Fa.png", 404, ""},
      {"link.png", 404, ""},       // a link, though it stays inside the folder
      {"linked/b.jpeg", 404, ""},  // a linked folder on the way
      {"pipe.png", 404, ""},       // answered at once, never read
  };
  for (const auto& c : cases) {
    const auto answer = get(c.path);
    EXPECT_EQ(answer.status, c.status) << c.path;
    EXPECT_EQ(answer.content_type, c.type) << c.path;
    // Only a served image carries these headers. For a refusal the table expects an empty content
    // type.
    if (c.status == 200) {
      EXPECT_EQ(answer.headers.at("Content-Security-Policy"), "sandbox; script-src 'none'");
      EXPECT_EQ(answer.headers.at("Cache-Control"), "no-store");
      EXPECT_EQ(answer.headers.at("X-Content-Type-Options"), "nosniff");
    }
  }
  // The table compares only type and headers, so the bytes are checked here once, including the
  // zeros inside them.
  EXPECT_EQ(get("a.png").body, kPng);
  // Served and refused requests alike must have given back their read permits. One lost on an
  // early return would lower the number left for later images.
  EXPECT_EQ(render.frames->permits()->available(), kFrameReadPermits);
}

TEST_F(NeighbourFolder, ServesFiftyMebibytesAndNotOneByteMore) {
  // One file exactly at the limit and one a single byte above it, so an off-by-one in either
  // direction is noticed.
  for (const auto& [name, size] : {std::pair{"limit.png", kMaxNeighbourImageBytes},
                                   std::pair{"over.png", kMaxNeighbourImageBytes + 1}}) {
    write_file(dir / name, kPng);
    // Growing the file keeps the PNG signature written just before and adds only zeros, so the
    // content still matches the name and size alone decides.
    std::filesystem::resize_file(dir / name, size);  // sparse
  }
  const auto served = get("limit.png");
  EXPECT_EQ(served.status, 200);
  EXPECT_EQ(served.body.size(), kMaxNeighbourImageBytes);
  EXPECT_EQ(get("over.png").status, 404);
}

TEST_F(NeighbourFolder, AFrameClosedWhileItsImageIsOnItsWayGetsNothing) {
  // Taken before the request, so that the wait below looks for the post this request makes and not
  // for one left over from the setup.
  const std::size_t posted = render.app.shell->posted_count();
  std::promise<shell::SchemeResponse> promise;
  auto answer = promise.get_future();
  shell::SchemeRequest request;
  request.method = "GET";
  request.uri = "tvframe://localhost/" + kToken + "/a.png";
  // Called directly because get() returns a finished answer, and this test has to step in between
  // the reading and the reply.
  handle_frame_request(render.app.handle, request,
                       shell::SchemeResponder([&](auto response) { promise.set_value(response); }));
  // The image is read and waits for the main thread, holding its permit.
  ASSERT_TRUE(render.app.shell->wait_for_posts(posted + 1, std::chrono::seconds(30)));
  // The permit covers the wait for the main thread as well as the read, so images that are read
  // but not yet delivered still count against the limit.
  EXPECT_EQ(render.frames->permits()->available(), kFrameReadPermits - 1);
  // Removed after the bytes were read but before the queued reply runs. The reply therefore has to
  // look the token up again on the main thread.
  render.frames->remove(kToken);
  render.app.shell->drain();
  // The image already in memory is dropped and answered like an unknown token.
  EXPECT_EQ(answer.get().status, 404);
  // The permit must come back on this path too, although nothing was delivered.
  EXPECT_EQ(render.frames->permits()->available(), kFrameReadPermits);
}

TEST_F(NeighbourFolder, AFolderReplacedAfterRegistrationIsNotServed) {
  // The registry keeps the canonical folder; a link swapped in for it later is not followed
  // anywhere else.
  TempDir other;
  write_file(other / "a.png", kPng);
  // Copied from the registry because this canonical path is the one opened for each image; it is
  // also needed to undo the swap below.
  const std::string kept = *render.frames->get(kToken);
  std::filesystem::rename(kept, kept + ".old");
  // The other folder holds a valid "a.png", so following the link would answer 200. The 404 thus
  // means that the link was refused, not that the file was missing.
  std::filesystem::create_directory_symlink(other.path(), kept);
  EXPECT_EQ(get("a.png").status, 404);
  // Removes the link itself, not the folder it points to. It has to go before the rename can put
  // the real folder back where the fixture expects it.
  std::filesystem::remove(kept);
  std::filesystem::rename(kept + ".old", kept);
}

}  // namespace
}  // namespace tevra::render

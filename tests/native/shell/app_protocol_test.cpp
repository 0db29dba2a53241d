// How requests of the application's origin are answered: keys, route fallbacks, media types
// and the completed security policy of HTML answers, against the real compiled tables.
#include "shell/app_protocol.h"

#include <gtest/gtest.h>

#include <map>

#include "config/app_context.h"
#include "config/embedded_assets.h"

namespace tevra::shell {
namespace {

constexpr std::string_view kOrigin = "app://tevra.localhost";

// Built on first use and then shared by the tests. The object lives until the program exits, so
// references and key views taken from it stay usable throughout a test.
const config::EmbeddedAssets& compiled() {
  static const config::EmbeddedAssets assets(config::compiled_asset_tables());
  return assets;
}

const SecurityConfig& configured_security() {
  static const SecurityConfig security = [] {
    auto context = config::build_app_context(
        std::make_shared<const config::EmbeddedAssets>(config::compiled_asset_tables()));
    // The lambda returns by value, so the security settings are copied out before the local
    // context is destroyed. Returning a reference here would leave the static reading a dead
    // object.
    return context->config.security;
  }();
  return security;
}

// The policy text as directive name → sources.
std::map<std::string, std::string> parse_policy(std::string_view text) {
  std::map<std::string, std::string> out;
  while (!text.empty()) {
    // The last directive has no separator after it: find gives npos, substr then takes the rest,
    // and the loop breaks. That break must come before remove_prefix, because npos + 2 wraps round
    // to 1.
    const auto end = text.find("; ");
    const std::string_view directive = text.substr(0, end);
    const auto space = directive.find(' ');
    // emplace reports false for a name already present, so a repeated directive fails the test
    // instead of silently vanishing in the map. A directive without a space is stored with empty
    // sources.
    EXPECT_TRUE(out.emplace(std::string(directive.substr(0, space)),
                            space == std::string_view::npos
                                ? std::string()
                                : std::string(directive.substr(space + 1)))
                    .second)
        << "directive twice: " << directive;
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 2);
  }
  return out;
}

// A key of the compiled tables with the given ending.
std::string any_key_ending(std::string_view suffix) {
  for (const auto& [key, stored] : compiled().iter()) {
    if (key.ends_with(suffix)) return std::string(key);
  }
  // This records a failure but does not stop the calling test, which goes on with an empty key.
  ADD_FAILURE() << "the page has no file ending in " << suffix;
  return {};
}

// An asset table that holds exactly what a test gives it.
class MapAssets final : public AssetProvider {
 public:
  explicit MapAssets(std::map<std::string, std::string, std::less<>> files)
      : files_(std::move(files)) {}
  std::optional<std::string> get(std::string_view key) const override {
    // The transparent comparator std::less<> lets find take the string_view directly; with the
    // default one a std::string would have to be built first.
    const auto it = files_.find(key);
    if (it == files_.end()) return std::nullopt;
    return it->second;
  }
  std::vector<std::pair<std::string_view, std::string_view>> iter() const override { return {}; }
  std::vector<CspHash> csp_hashes(std::string_view) const override { return {}; }

 private:
  std::map<std::string, std::string, std::less<>> files_;
};

TEST(AssetKeys, ComeFromTheRequestPath) {
  // A query or fragment is cut at whichever of ? and # comes first, and a single trailing slash is
  // dropped, so "/a/b//" keeps one. Escapes are decoded before backslashes become slashes, which
  // is why %5C ends as a slash. Bytes that are not UTF-8 become U+FFFD, malformed escapes stay as
  // typed, and dot segments are not resolved.
  const std::pair<const char*, const char*> cases[] = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"/edit/abc", "/edit/abc"},
      {"/fonts/", "/fonts"},
      {"/a/b//", "/a/b/"},
      {"/_app/version.json?v=1#top", "/_app/version.json"},
      {"/x#frag?not-a-query", "/x"},
      {"/a%20b%2Fc", "/a b/c"},
      {"/a\\b", "/a/b"},
      {"/a%5Cb", "/a/b"},
      {"/%ff.js", "/\xef\xbf\xbd.js"},
      {"/%zz", "/%zz"},
      {"/./a/../b", "/./a/../b"},
      {"no-slash", "/no-slash"},
  };
  for (const auto& [path, key] : cases) EXPECT_EQ(asset_key_for_path(path), key) << path;
}

TEST(AssetResolution, FallsBackToHtmlThenIndexThenTheBootPage) {
  const MapAssets assets({{"/index.html", "boot"},
                          {"/about.html", "about"},
                          {"/docs/index.html", "docs"},
                          {"/app.js", "js"}});
  // An exact key is used as it is. "/about" is found by adding .html, and "/docs/" loses its slash
  // and is found by adding /index.html. "/missing.js" shows that the boot page also answers for
  // names with an extension.
  const std::pair<const char*, const char*> cases[] = {
      {"/app.js", "/app.js"},
      {"/about", "/about.html"},
      {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"},
      {"/missing.js", "/index.html"},
      {"/edit/some/file/id", "/index.html"},
      {"", "/index.html"},
  };
  for (const auto& [path, key] : cases) {
    const auto resolved = resolve_asset(assets, path);
    ASSERT_TRUE(resolved.has_value()) << path;
    EXPECT_EQ(resolved->key, key) << path;
  }
  // Without a boot page the last fallback fails too: resolution gives nothing, and the request is
  // answered with 500, not 404.
  EXPECT_FALSE(resolve_asset(MapAssets({}), "/").has_value());
  EXPECT_EQ(serve_app_request(MapAssets({}), configured_security(), "/", kOrigin).status, 500);
}

TEST(MediaTypes, ComeFromTheContentThenTheExtension) {
  using namespace std::string_view_literals;
  struct Case {
    const char* key;
    // A view with a length, since several signatures contain zero bytes at which a plain C string
    // would end. The "/v.mp4" bytes are split into two literals because the f of ftyp is a hex
    // digit and would otherwise be read into the \x20 escape.
    std::string_view bytes;
    const char* type;
  };
  // "/a.bin" stands here twice to show both paths: PNG bytes give image/png, while unknown bytes
  // leave the decision to the extension. In "/dir.d/file" the dot belongs to the folder, so the
  // file counts as having no extension.
  const Case cases[] = {
      {"/a.png", "\x89PNG\r\n\x1a\n...."sv, "image/png"},
      {"/a.bin", "\x89PNG\r\n\x1a\n...."sv, "image/png"},  // the content decides
      {"/a.jpeg", "\xFF\xD8\xFF\xE0"sv, "image/jpeg"},
      {"/a.webp", "RIFF\x10\x00\x00\x00WEBPVP8 "sv, "image/webp"},
      {"/favicon.ico", "\x00\x00\x01\x00\x01\x00"sv, "image/vnd.microsoft.icon"},
      {"/f.woff2", "wOF2\x00\x01"sv, "font/woff2"},
      {"/f.woff", "wOFF\x00\x01"sv, "font/woff"},
      {"/f.ttf", "\x00\x01\x00\x00\x00\x10"sv, "font/ttf"},
      {"/v.mp4",
       "\x00\x00\x00\x20"
       "ftypisom"sv,
       "video/mp4"},
      {"/logo.svg", "\x89PNG\r\n\x1a\n"sv, "image/svg+xml"},  // ".svg" never looks inside
      {"/a.css", "body{}"sv, "text/css"},
      {"/a.less", ""sv, "text/css"},
      {"/a.sass", ""sv, "text/css"},
      {"/a.styl", ""sv, "text/css"},
      {"/a.csv", "a,b"sv, "text/csv"},
      {"/index.html", "<!doctype html>"sv, "text/html"},
      {"/a.ico", "not an icon"sv, "image/vnd.microsoft.icon"},
      {"/a.js", "export {}"sv, "text/javascript"},
      {"/a.mjs", ""sv, "text/javascript"},
      {"/a.json", "{}"sv, "application/json"},
      {"/a.mp4", "not a video"sv, "video/mp4"},
      {"/a.rtf", "{\\rtf1"sv, "application/rtf"},
      {"/a.txt", "text"sv, "text/plain"},
      {"/a.bin", "raw"sv, "application/octet-stream"},
      {"/README", "plain"sv, "application/octet-stream"},
      {"/a.weird", "x"sv, "application/octet-stream"},
      {"/dir.d/file", "x"sv, "application/octet-stream"},
  };
  for (const Case& c : cases) EXPECT_EQ(media_type_for(c.key, c.bytes), c.type) << c.key;
}

TEST(AppRequests, RoutesAndFoldersAnswerTheBootPageWithItsPolicy) {
  const std::string boot = *compiled().get("/index.html");
  for (const char* path : {"", "/", "/edit/0123abc", "/fonts/", "/fonts", "/?x=1", "/settings#a"}) {
    const auto response = serve_app_request(compiled(), configured_security(), path, kOrigin);
    EXPECT_EQ(response.status, 200) << path;
    EXPECT_EQ(response.content_type, "text/html") << path;
    // Equality with the stored bytes also shows that completing the policy left this page's text
    // unchanged; a nonce written into it would make the two differ.
    EXPECT_EQ(response.body, boot) << path;
    EXPECT_TRUE(response.headers.contains("Content-Security-Policy")) << path;
    EXPECT_EQ(response.headers.at("Access-Control-Allow-Origin"), kOrigin) << path;
  }
}

TEST(AppRequests, FilesAnswerThemselvesWithTheirTypeAndNoPolicy) {
  const std::map<std::string, const char*> types = {
      {"/_app/version.json", "application/json"}, {"/manifest.json", "application/json"},
      {any_key_ending(".js"), "text/javascript"}, {any_key_ending(".css"), "text/css"},
      {any_key_ending(".svg"), "image/svg+xml"},
  };
  for (const auto& [key, type] : types) {
    for (const std::string& path : {key, key + "?v=2", key + "#x"}) {
      const auto response = serve_app_request(compiled(), configured_security(), path, kOrigin);
      EXPECT_EQ(response.status, 200) << path;
      EXPECT_EQ(response.content_type, type) << path;
      EXPECT_EQ(response.body, *compiled().get(key)) << path;
      EXPECT_FALSE(response.headers.contains("Content-Security-Policy")) << path;
    }
  }
  // A percent-encoded name finds the file of its decoded name.
  std::string encoded = "/_app/version%2Ejson";
  EXPECT_EQ(serve_app_request(compiled(), configured_security(), encoded, kOrigin).content_type,
            "application/json");
  // A script that does not exist falls back to the boot page, which the web view then refuses
  // to run as a script.
  EXPECT_EQ(
      serve_app_request(compiled(), configured_security(), "/_app/gone.js", kOrigin).content_type,
      "text/html");
}

TEST(AppRequests, TheBootPagesPolicyAdmitsItsScriptsAndLeavesStylesAlone) {
  const auto response = serve_app_request(compiled(), configured_security(), "/", kOrigin);
  const auto policy = parse_policy(response.headers.at("Content-Security-Policy"));
  std::map<std::string, std::string> configured(configured_security().csp.begin(),
                                                configured_security().csp.end());
  // A map hides the order of the directives and would merge repeated names, so the count is pinned
  // first. Adding or removing a configured directive means changing this number.
  ASSERT_EQ(configured.size(), 12U);

  std::string script_src = "'self'";
  std::size_t file_hashes = 0;
  for (const auto& [key, stored] : compiled().iter()) file_hashes += key.ends_with(".js") ? 1 : 0;
  const auto hashes = compiled().csp_hashes("/index.html");
  // There must be strictly more hashes than script files, or the inline scripts would have none
  // and the comparison below could still pass.
  ASSERT_GT(hashes.size(), file_hashes) << "the boot page's inline scripts are hashed too";
  // The sources are compared as one text, so the order matters: 'self' first, then the hashes in
  // the order csp_hashes returns them.
  for (const auto& hash : hashes) script_src += " " + hash.source;
  auto expected = configured;
  expected["script-src"] = script_src;
  EXPECT_EQ(policy, expected);
  EXPECT_EQ(policy.at("style-src"), "'self' 'unsafe-inline'");
  EXPECT_EQ(policy.at("script-src-attr"), "'none'");
}

TEST(Policy, NoncesGoToScriptsOnlyAndHashesFollowThem) {
  SecurityConfig security;
  security.csp = {{"script-src", "'self'"}, {"style-src", "'self' 'unsafe-inline'"}};
  // Listing style-src here is what keeps it as configured: neither the style hash below nor a
  // nonce may be added to it, and the style placeholder stays in the page.
  security.csp_modification_exceptions = {"style-src"};
  std::string html = std::string("<script nonce=\"") + std::string(kScriptNoncePlaceholder) +
                     "\"></script><script nonce=\"" + std::string(kScriptNoncePlaceholder) +
                     "\"></script><style nonce=\"" + std::string(kStyleNoncePlaceholder) +
                     "\"></style>";
  const std::vector<CspHash> hashes = {{CspHash::Kind::script, "'sha256-a'"},
                                       {CspHash::Kind::style, "'sha256-s'"},
                                       {CspHash::Kind::script, "'sha256-b'"}};
  // The page is changed in place while the policy is built, so the checks on html below only make
  // sense after this call.
  const auto policy = parse_policy(complete_policy(security, hashes, html));
  EXPECT_EQ(policy.at("style-src"), "'self' 'unsafe-inline'");
  EXPECT_NE(html.find(kStyleNoncePlaceholder), std::string::npos);
  EXPECT_EQ(html.find(kScriptNoncePlaceholder), std::string::npos);

  // "'self' 'nonce-N1' 'nonce-N2' 'sha256-a' 'sha256-b'", each N written into the page.
  const std::string& script_src = policy.at("script-src");
  ASSERT_TRUE(script_src.starts_with("'self' 'nonce-")) << script_src;
  ASSERT_TRUE(script_src.ends_with(" 'sha256-a' 'sha256-b'")) << script_src;
  std::vector<std::string> nonces;
  // The marker 'nonce- is seven characters long, so the value starts at at + 7. The search for the
  // closing quote starts there too, or it would find the opening one. Two scripts must yield two
  // values.
  for (std::size_t at = script_src.find("'nonce-"); at != std::string::npos;
       at = script_src.find("'nonce-", at + 1)) {
    const std::size_t end = script_src.find('\'', at + 7);
    nonces.push_back(script_src.substr(at + 7, end - at - 7));
  }
  ASSERT_EQ(nonces.size(), 2U);
  EXPECT_NE(nonces[0], nonces[1]);
  for (const auto& nonce : nonces) {
    EXPECT_NE(html.find("nonce=\"" + nonce + "\""), std::string::npos) << nonce;
  }
}

TEST(Policy, IsWrittenOnePairPerDirective) {
  EXPECT_EQ(policy_text({{"default-src", "'self'"}}), "default-src 'self'");
  // Empty sources give the bare name without a trailing space. The next check joins two directives
  // and reads them back through parse_policy, which relies on the "; " separator.
  EXPECT_EQ(policy_text({{"upgrade-insecure-requests", ""}}), "upgrade-insecure-requests");
  EXPECT_EQ(parse_policy(policy_text({{"a", "x y"}, {"b", "z"}})),
            (std::map<std::string, std::string>{{"a", "x y"}, {"b", "z"}}));
}

}  // namespace
}  // namespace tevra::shell

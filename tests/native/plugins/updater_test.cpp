// The updater's pieces that decide what gets installed: the release description, the version
// order, minisign verification in both of its forms, the fetch rules, and putting a package in
// place of the program without ever leaving a broken one.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sodium.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "plugins/updater/fetch.h"
#include "plugins/updater/install.h"
#include "plugins/updater/release.h"
#include "plugins/updater/signature.h"
#include "test_support/files.h"

namespace tevra::plugins::updater {
namespace {

namespace stdfs = std::filesystem;
using testing::read_file;
using testing::write_file;

// Checks the update path piece by piece: signatures are made with throwaway keys and verified in
// memory and on disk, release descriptions are parsed, versions compared, addresses judged, and a
// package is installed over an old program in a temporary folder. The signer builds its key and
// signature texts with libsodium, so the verifier is tested against independently assembled input.
// Refusals are mostly compared by their exact message, which ties each bad input to the check that
// should catch it. The install test may fork to drop root's rights, and its steps run in order on
// the same folder.
std::string b64(const std::vector<std::uint8_t>& bytes) {
  // The length sodium reports counts the terminating zero: 42 bytes need 56 characters, so 57 are
  // reserved here and one is cut off below.
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating zero
  return out;
}

// A minisign key pair, writing key and signature files the way the minisign tool does.
struct Signer {
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> pk{};
  std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> sk{};
  std::array<std::uint8_t, 8> key_id{};

  // sodium_init gives 1 when it has already run, so only a negative result is a failure. The key
  // pair is random, so two signers built with the same id share the id but not the key.
  explicit Signer(std::uint8_t id) {
    EXPECT_GE(sodium_init(), 0);
    crypto_sign_keypair(pk.data(), sk.data());
    key_id.fill(id);
  }

  // Encodes 42 bytes: two algorithm letters, the eight-byte key id and the 32-byte public key.
  std::string public_key_file() const {
    std::vector<std::uint8_t> body{'E', 'd'};
    body.insert(body.end(), key_id.begin(), key_id.end());
    body.insert(body.end(), pk.begin(), pk.end());
    return "untrusted comment: minisign public key\n" + b64(body) + "\n";
  }

  // Gives four lines: a comment, the signature in base64, the trusted comment, and a second
  // signature in base64 that binds that comment to the first.
  std::string sign(std::string_view file, bool prehashed,
                   const std::string& comment = "timestamp:1700000000\tfile:tevra") const {
    std::vector<std::uint8_t> message(file.begin(), file.end());
    // In this form the signature covers the file's 64-byte BLAKE2b hash instead of the file
    // itself. The buffer is sized first because the hash is written straight into it.
    if (prehashed) {
      message.assign(crypto_generichash_BYTES_MAX, 0);
      crypto_generichash(message.data(), message.size(),
                         reinterpret_cast<const std::uint8_t*>(file.data()), file.size(), nullptr,
                         0);
    }
    std::array<std::uint8_t, 64> signature{};
    crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(), sk.data());
    // The second letter tells the verifier which form was signed: "ED" for the hash, "Ed" for the
    // file. With the id and the signature the body is 74 bytes.
    std::vector<std::uint8_t> body{'E', static_cast<std::uint8_t>(prehashed ? 'D' : 'd')};
    body.insert(body.end(), key_id.begin(), key_id.end());
    body.insert(body.end(), signature.begin(), signature.end());
    // Only the 64 raw signature bytes go in front of the comment, without the letters and key id.
    // A changed comment therefore breaks this second signature and leaves the first one valid.
    std::vector<std::uint8_t> global_message(signature.begin(), signature.end());
    global_message.insert(global_message.end(), comment.begin(), comment.end());
    std::array<std::uint8_t, 64> global{};
    crypto_sign_detached(global.data(), nullptr, global_message.data(), global_message.size(),
                         sk.data());
    return "untrusted comment: signature from minisign secret key\n" + b64(body) +
           "\ntrusted comment: " + comment + "\n" +
           b64(std::vector<std::uint8_t>(global.begin(), global.end())) + "\n";
  }
};

// Parses the key, then the signature, then verifies. A parse error comes back as the verdict, so
// the table below can expect "malformed" from the same call as a mismatch.
Status<> check(std::string_view file, const std::string& signature_text, const std::string& key) {
  TEVRA_TRY(parsed_key, parse_public_key(key));
  TEVRA_TRY(parsed_signature, parse_signature(signature_text));
  return verify_bytes(file, parsed_signature, parsed_key);
}

TEST(UpdaterSignature, AcceptsOnlyTheUntouchedPackageSignedWithTheConfiguredKey) {
  // The stranger with the same id passes the comparison of ids and must fail on the signature
  // itself; the one with id 2 is refused with a message about the key.
  const Signer ours(1), stranger_same_id(1), stranger(2);
  // The literal is split because E is a hex digit and would otherwise be read as part of the \x7f
  // escape.
  const std::string package =
      "\x7f"
      "ELF the new program";
  std::string changed = package;
  // Flips the lowest bit of the sixth byte, turning "t" into "u"; the length stays the same, so
  // only the content can give it away.
  changed[5] ^= 1;
  for (const bool prehashed : {true, false}) {
    SCOPED_TRACE(prehashed ? "prehashed" : "legacy");
    const std::string signature = ours.sign(package, prehashed);
    std::string altered_comment = signature;
    // Both texts are ten characters long. The base64 lines can't contain a colon, so the match is
    // in the trusted comment.
    altered_comment.replace(altered_comment.find("file:tevra"), 10, "file:other");
    const std::string key = ours.public_key_file();
    const struct {
      const char* name;
      std::string file, signature, key;
      const char* error;  // null: accepted
    } cases[] = {
        {"good", package, signature, key, nullptr},
        {"key in base64, as configured", package, signature, b64({key.begin(), key.end()}),
         nullptr},
        {"signature in base64", package, b64({signature.begin(), signature.end()}), key, nullptr},
        {"one byte changed", changed, signature, key,
         "the update's signature does not match the package"},
        {"truncated package", package.substr(0, 6), signature, key,
         "the update's signature does not match the package"},
        {"other key, same id", package, stranger_same_id.sign(package, prehashed), key,
         "the update's signature does not match the package"},
        {"other key id", package, stranger.sign(package, prehashed), key,
         "the update was signed with another key than the configured one"},
        {"altered trusted comment", package, altered_comment, key,
         "the update's trusted comment does not match its signature"},
        {"truncated signature", package, signature.substr(0, signature.size() / 2), key,
         "the update's signature is malformed"},
    };
    for (const auto& c : cases) {
      const auto verdict = check(c.file, c.signature, c.key);
      if (c.error == nullptr) {
        EXPECT_TRUE(verdict.ok()) << c.name << ": " << (verdict ? "" : verdict.error());
      } else {
        // Must stop here on an accepted package, since the next line reads an error that would not
        // exist.
        ASSERT_FALSE(verdict.ok()) << c.name;
        EXPECT_EQ(verdict.error(), c.error) << c.name;
      }
    }
  }
  EXPECT_FALSE(parse_public_key("not a key").ok());
}

TEST(UpdaterSignature, ChecksAFileOnDiskInBothForms) {
  const Signer ours(3);
  // The process id keeps test runs going on at the same time out of each other's folder.
  const stdfs::path folder =
      stdfs::temp_directory_path() / ("tevra-updater-" + std::to_string(::getpid()));
  stdfs::create_directories(folder);
  std::string package(300'000, 'x');
  package[123'456] = 'y';
  write_file(folder / "package", package);
  auto key = parse_public_key(ours.public_key_file());
  ASSERT_TRUE(key.ok());
  for (const bool prehashed : {true, false}) {
    auto signature = parse_signature(ours.sign(package, prehashed));
    ASSERT_TRUE(signature.ok());
    EXPECT_TRUE(verify_file(folder / "package", *signature, *key).ok());
    package[0] = 'z';
    // Only this copy has the altered first byte. It is put back afterwards, so the second pass
    // signs the same bytes that "package" holds on disk.
    write_file(folder / "changed", package);
    package[0] = 'x';
    EXPECT_FALSE(verify_file(folder / "changed", *signature, *key).ok());
  }
  stdfs::remove_all(folder);
}

TEST(UpdaterRelease, ReadsTheDescriptionForThisPlatform) {
  // The two platforms have different addresses and signatures, so taking either field from the
  // wrong entry would show.
  const auto release = parse_release(
      R"({"version":"0.2.0","notes":"Fixes","pub_date":"2026-12-01T00:00:00Z",
          "platforms":{"linux-x86_64":{"url":"https://example.test/t","signature":"sig"},
                       "linux-aarch64":{"url":"https://example.test/a","signature":"asig"}}})",
      "linux-aarch64");
  ASSERT_TRUE(release.ok()) << release.error();
  EXPECT_EQ(release->version, "0.2.0");
  EXPECT_EQ(release->notes, "Fixes");
  EXPECT_EQ(release->url, "https://example.test/a");
  EXPECT_EQ(release->signature, "asig");

  // Some inputs have two defects, which fixes the order of the checks: "next" with no platforms is
  // reported as a bad version, and notes of 3 with no platforms as bad notes, not as a missing
  // package.
  const struct {
    const char* text;
    const char* error;
  } refused[] = {
      {"[1]", "the release description is not a JSON object"},
      {R"({"platforms":{}})", "the release description has no \"version\""},
      {R"({"version":"next","platforms":{}})",
       "the release description's version is not a version: next"},
      {R"({"version":"0.2.0"})", "the release description has no \"platforms\""},
      {R"({"version":"0.2.0","platforms":{"windows-x86_64":{"url":"u","signature":"s"}}})",
       "the release has no package for linux-x86_64"},
      {R"({"version":"0.2.0","platforms":{"linux-x86_64":{"url":"u"}}})",
       "the release description has no \"signature\""},
      {R"({"version":"0.2.0","notes":3,"platforms":{}})",
       "the release description's \"notes\" is not text"},
  };
  for (const auto& c : refused) {
    const auto parsed = parse_release(c.text, "linux-x86_64");
    ASSERT_FALSE(parsed.ok()) << c.text;
    EXPECT_EQ(parsed.error(), c.error) << c.text;
  }
}

TEST(UpdaterRelease, OrdersVersionsTheSemanticWay) {
  // The result must be exactly 1, 0 or -1, not just of the right sign. Numbers compare as numbers,
  // so 10 is above 9; a pre-release comes before its release, and build data after "+" doesn't
  // count.
  const struct {
    const char *a, *b;
    int order;
  } cases[] = {
      {"0.2.0", "0.1.9", 1},
      {"0.10.0", "0.9.0", 1},
      {"1.0.0", "1.0.0", 0},
      {"v1.0.0", "1.0.0", 0},
      {"1.0.0+build.5", "1.0.0", 0},
      {"1.0.0-rc.1", "1.0.0", -1},
      {"1.0.0-alpha", "1.0.0-alpha.1", -1},
      {"1.0.0-alpha.2", "1.0.0-alpha.10", -1},
      {"1.0.0-1", "1.0.0-alpha", -1},
      {"0.1.9", "0.2.0", -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compare_versions(c.a, c.b), c.order) << c.a << " vs " << c.b;
  }
  // Malformed versions yield no value instead of an order: too few or too many parts, a leading
  // zero, a letter, an empty pre-release, an empty text.
  for (const char* bad : {"1.0", "1.0.0.0", "01.0.0", "1.x.0", "1.0.0-", ""}) {
    EXPECT_FALSE(compare_versions(bad, "1.0.0").has_value()) << bad;
  }
}

TEST(UpdaterFetch, FetchesOverHttpsOnlyAndPlainHttpOnlyToLoopbackInTests) {
  // The two differ only in the first field, which lets plain HTTP through to loopback.
  const FetchRules real{false, std::nullopt}, test{true, std::nullopt};
  EXPECT_TRUE(url_allowed("https://updates.example/latest.json", real));
  EXPECT_FALSE(url_allowed("http://updates.example/latest.json", real));
  EXPECT_FALSE(url_allowed("http://127.0.0.1:8000/latest.json", real));
  EXPECT_FALSE(url_allowed("file:///etc/passwd", real));
  EXPECT_TRUE(url_allowed("http://127.0.0.1:8000/latest.json", test));
  // The host merely begins with the loopback address, so comparing prefixes would wrongly accept
  // it.
  EXPECT_FALSE(url_allowed("http://127.0.0.1.evil.example/x", test));
  EXPECT_FALSE(url_allowed("http://updates.example/x", test));
}

// Runs `body` as a user who cannot write into root's folders: as "nobody" in a forked child
// when the tests run as root, since root writes everywhere.
void as_unprivileged(const std::function<void()>& body) {
  if (::geteuid() != 0) {
    body();
    return;
  }
  const passwd* nobody = ::getpwnam("nobody");
  // This returns from the helper alone; the calling test goes on with its next statement.
  if (!nobody) GTEST_SKIP() << "running as root and no user \"nobody\" to drop to";
  // Text still buffered at the fork would be printed twice, once by each process.
  std::fflush(nullptr);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The groups go first, while the process is still root; after setuid it would no longer have
    // the right to change them.
    if (::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 ||
        ::setuid(nobody->pw_uid) != 0) {
      ::_exit(90);
    }
    body();
    // _exit runs no clean-up and flushes nothing, so the child flushes its own messages. Failures
    // recorded in the child are unknown to the parent and travel as the exit status: 0 passed, 1
    // failed, 90 could not drop rights.
    std::fflush(nullptr);
    ::_exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The exit status means something only after a normal exit; a child killed by a signal fails
  // here.
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_NE(WEXITSTATUS(status), 90) << "could not drop to user nobody";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the unprivileged install failed; see its output above";
}

TEST(UpdaterInstall, ReplacesTheProgramOrLeavesItUntouched) {
  const stdfs::path folder =
      stdfs::temp_directory_path() / ("tevra-install-" + std::to_string(::getpid()));
  stdfs::create_directories(folder / "bin");
  write_file(folder / "package", "new program");
  write_file(folder / "bin" / "tevra", "old program");
  stdfs::permissions(folder, stdfs::perms::owner_all | stdfs::perms::group_read |
                                 stdfs::perms::group_exec | stdfs::perms::others_read |
                                 stdfs::perms::others_exec);
  // Mode 0705: users other than the owner and its group can enter and list the folder but create
  // nothing in it.
  stdfs::permissions(folder / "bin", stdfs::perms::owner_all | stdfs::perms::others_read |
                                         stdfs::perms::others_exec);
  // Others may read the package, so for them a refusal comes from the program's folder and not
  // from the source.
  stdfs::permissions(folder / "package", stdfs::perms::owner_read | stdfs::perms::others_read);

  // A folder the user cannot write: the install fails and the old program stays.
  as_unprivileged([&] {
    const auto refused = install_program(folder / "package", folder / "bin" / "tevra");
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().find("Permission denied (os error 13)"), std::string::npos)
        << refused.error();
  });
  // A forked child shares the disk though not the memory, so this sees whatever the attempt left
  // there.
  EXPECT_EQ(read_file(folder / "bin" / "tevra"), "old program");

  // A package that cannot be read fails before anything is written beside the program.
  EXPECT_FALSE(install_program(folder / "missing", folder / "bin" / "tevra").ok());
  EXPECT_EQ(read_file(folder / "bin" / "tevra"), "old program");

  ASSERT_TRUE(install_program(folder / "package", folder / "bin" / "tevra").ok());
  EXPECT_EQ(read_file(folder / "bin" / "tevra"), "new program");
  // The keyword is needed because a function has the same name as the type.
  struct stat info {};
  ASSERT_EQ(::stat((folder / "bin" / "tevra").c_str(), &info), 0);
  // The package is 0404, so the install sets 0755 itself instead of copying the mode. The mask
  // drops the file type but keeps the setuid, setgid and sticky bits.
  EXPECT_EQ(info.st_mode & 07777, 0755u);
  std::vector<std::string> names;
  for (const auto& entry : stdfs::directory_iterator(folder / "bin")) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"tevra"});  // no staging file left behind
  stdfs::remove_all(folder);
}

}  // namespace
}  // namespace tevra::plugins::updater

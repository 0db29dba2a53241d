/*
 * Turns minisign text into fixed-size keys and signatures, and checks update packages against them
 * with libsodium. Both parsers unwrap an optional base64 layer, split the text into lines and
 * decode the ones they need, so what they return has had its lengths and algorithm letters
 * checked. verify_bytes and verify_file reduce a package to the message that was signed, and both
 * end in verify_message, which checks the key id, then the package signature, then the trusted
 * comment.
 */
#include "plugins/updater/signature.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <optional>
#include <vector>

namespace tevra::plugins::updater {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

// A buffer as long as the text is large enough, because base64 decodes to fewer bytes than it has
// characters. Empty text gives an empty vector, not nullopt, so callers must check the size too.
std::optional<std::vector<std::uint8_t>> from_base64(std::string_view text) {
  std::vector<std::uint8_t> out(text.size());
  std::size_t length = 0;
  // With a null end pointer libsodium fails if any text is left undecoded, so a line with trailing
  // junk is refused instead of cut short.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), " \t\r\n", &length,
                        nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

// The views point into `text`, so callers keep the string alive while they use them. A final
// newline adds no empty line: "a\nb\n" gives two lines.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The text of a minisign file, given either as it stands or in base64 of it.
std::string file_text(std::string_view given) {
  if (given.substr(0, kUntrusted.size()) == kUntrusted) return std::string(given);
  // A bare key line is valid base64 as well, so decoding alone proves nothing; only a decoded text
  // that opens with the comment prefix replaces the given one.
  if (auto decoded = from_base64(given)) {
    std::string text(decoded->begin(), decoded->end());
    if (text.substr(0, kUntrusted.size()) == kUntrusted) return text;
  }
  return std::string(given);
}

bool once_initialised() {
  // sodium_init answers 1 when the library is already running, hence >= 0. The static runs it
  // once, even with concurrent callers, and a failure is remembered.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

Result<PublicKey> parse_public_key(std::string_view given) {
  const std::string text = file_text(given);
  const auto lines = lines_of(text);
  // The key line follows the comment; a bare key line is taken as it is.
  std::string_view line = lines.empty() ? std::string_view() : lines.front();
  // A comment with no line after it leaves an empty key line, which decodes to zero bytes and
  // fails the size check below.
  if (line.substr(0, kUntrusted.size()) == kUntrusted) line = lines.size() > 1 ? lines[1] : "";
  const auto bytes = from_base64(line);
  // 42 bytes are 2 algorithm letters, 8 of key id and 32 of Ed25519 key. The size is tested first,
  // so the indexing never runs past a short line.
  if (!bytes || bytes->size() != 42 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd') {
    return err("the updater's public key is not a minisign public key");
  }
  PublicKey key;
  std::copy_n(bytes->begin() + 2, 8, key.key_id.begin());
  std::copy_n(bytes->begin() + 10, 32, key.key.begin());
  return key;
}

Result<Signature> parse_signature(std::string_view given) {
  const std::string text = file_text(given);
  const auto lines = lines_of(text);
  if (lines.size() < 4 || lines[0].substr(0, kUntrusted.size()) != kUntrusted ||
      lines[2].substr(0, kTrusted.size()) != kTrusted) {
    return err("the update's signature is malformed");
  }
  const auto body = from_base64(lines[1]);
  const auto global = from_base64(lines[3]);
  // 74 bytes are 2 letters, 8 of key id and 64 of signature; the global signature stands alone,
  // without letters or id.
  if (!body || body->size() != 74 || !global || global->size() != 64 || (*body)[0] != 'E') {
    return err("the update's signature is malformed");
  }
  Signature signature;
  if ((*body)[1] == 'D') {
    signature.prehashed = true;
  } else if ((*body)[1] != 'd') {
    return err("the update's signature uses an unknown algorithm");
  }
  std::copy_n(body->begin() + 2, 8, signature.key_id.begin());
  std::copy_n(body->begin() + 10, 64, signature.signature.begin());
  // The prefix is cut off because the global signature covers only the text after it.
  signature.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  std::copy(global->begin(), global->end(), signature.global_signature.begin());
  return signature;
}

namespace {

Status<> verify_message(const std::uint8_t* message, std::size_t size, const Signature& signature,
                        const PublicKey& key) {
  if (!once_initialised()) return err("the signature library could not start");
  // The id is only a label: comparing it gives a wrong key its own message, while the Ed25519
  // checks below decide.
  if (signature.key_id != key.key_id) {
    return err("the update was signed with another key than the configured one");
  }
  if (crypto_sign_verify_detached(signature.signature.data(), message, size, key.key.data()) != 0) {
    return err("the update's signature does not match the package");
  }
  // The global signature is made over the 64 signature bytes followed directly by the comment, so
  // a 20-byte comment gives an 84-byte message.
  std::vector<std::uint8_t> global(signature.signature.begin(), signature.signature.end());
  global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), global.data(), global.size(),
                                  key.key.data()) != 0) {
    return err("the update's trusted comment does not match its signature");
  }
  return ok_status();
}

}  // namespace

Status<> verify_bytes(std::string_view bytes, const Signature& signature, const PublicKey& key) {
  // Checked here as well as in verify_message, since the hashing below already uses the library.
  if (!once_initialised()) return err("the signature library could not start");
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  if (!signature.prehashed) return verify_message(data, bytes.size(), signature, key);
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
  crypto_generichash(hash.data(), hash.size(), data, bytes.size(), nullptr, 0);
  return verify_message(hash.data(), hash.size(), signature, key);
}

Status<> verify_file(const std::filesystem::path& file, const Signature& signature,
                     const PublicKey& key) {
  if (!once_initialised()) return err("the signature library could not start");
  std::ifstream in(file, std::ios::binary);
  if (!in) return err("the downloaded update cannot be read");
  if (!signature.prehashed) {
    // The legacy form signs the file itself, so the whole file is needed at once.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return err("the downloaded update cannot be read");
    return verify_bytes(bytes, signature, key);
  }
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  std::vector<char> buffer(1 << 16);
  // The last, short read ends the loop but its bytes are still counted by gcount and hashed: a
  // file of 100000 bytes comes as 65536 and then 34464.
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const auto got = in.gcount();
    if (got > 0) {
      crypto_generichash_update(&state, reinterpret_cast<const std::uint8_t*>(buffer.data()),
                                static_cast<unsigned long long>(got));
    }
  }
  // The loop ends alike at the end of the file and on a read error; without this check a read
  // error would be reported as a signature mismatch.
  if (in.bad()) return err("the downloaded update cannot be read");
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
  crypto_generichash_final(&state, hash.data(), hash.size());
  return verify_message(hash.data(), hash.size(), signature, key);
}

}  // namespace tevra::plugins::updater

// Minisign signatures over update packages: the public key (its file's text, or that text in
// base64 as the configuration holds it), the signature file's text, and the check of a file.
// Both signature forms are accepted: Ed25519 over the BLAKE2b-512 of the file ("ED") and over
// the file itself ("Ed"); the trusted comment is covered by the global signature.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "util/result.h"

namespace tevra::plugins::updater {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = false;
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

Result<PublicKey> parse_public_key(std::string_view text);
Result<Signature> parse_signature(std::string_view text);

// Checks `bytes` against the signature with the key; the error says why it does not hold.
Status<> verify_bytes(std::string_view bytes, const Signature& signature, const PublicKey& key);
// The same for a file on disk, read as it is when called.
Status<> verify_file(const std::filesystem::path& file, const Signature& signature,
                     const PublicKey& key);

}  // namespace tevra::plugins::updater

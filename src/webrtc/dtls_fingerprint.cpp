/*
 * Decides whether a PEM certificate is one that an SDP document vouches for, by hashing its DER
 * bytes and comparing the text with the a=fingerprint lines. `verifyCertificate` drives the rest:
 * it collects the fingerprints, decodes the PEM once, then hashes the same bytes under each named
 * function until one matches. Failures come back as error results with a text, and no state is
 * kept between calls.
 */
#include "webrtc/dtls_fingerprint.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <utility>

#include <glib.h>

#include "webrtc/glib_ptr.h"

namespace orvanta {
namespace {

constexpr std::string_view kPemBegin = "-----BEGIN CERTIFICATE-----";
constexpr std::string_view kPemEnd = "-----END CERTIFICATE-----";
constexpr std::string_view kFingerprintPrefix = "a=fingerprint:";

using GChecksumPtr = GOwned<GChecksum, g_checksum_free>;

// The character goes in as unsigned char because `std::tolower` is undefined for negative values,
// which a signed char gives for bytes above 127.
std::string lowerCase(std::string_view text) {
  std::string lower(text);
  std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

std::string upperCase(std::string_view text) {
  std::string upper(text);
  std::ranges::transform(upper, upper.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return upper;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// The GLib checksum for an SDP hash function name; SHA-224 and the MD hashes have none.
std::optional<GChecksumType> checksumType(std::string_view hashFunction) {
  static constexpr std::array<std::pair<std::string_view, GChecksumType>, 4> kTypes{{
      {"sha-1", G_CHECKSUM_SHA1},
      {"sha-256", G_CHECKSUM_SHA256},
      {"sha-384", G_CHECKSUM_SHA384},
      {"sha-512", G_CHECKSUM_SHA512},
  }};
  // The table holds lower-case names, so folding the input first lets "SHA-256" find "sha-256".
  std::string name = lowerCase(hashFunction);
  for (const auto& [sdpName, type] : kTypes) {
    if (name == sdpName) return type;
  }
  return std::nullopt;
}

// The fingerprint named by one "a=fingerprint:HASH DIGEST" line, or nullopt for another line.
std::optional<DtlsFingerprint> fingerprintLine(std::string_view line) {
  if (!line.starts_with(kFingerprintPrefix)) return std::nullopt;
  std::string_view value = trimmed(line.substr(kFingerprintPrefix.size()));
  size_t space = value.find_first_of(" \t");
  // "a=fingerprint:sha-256" has no digest and is passed over like an unrelated line. The value is
  // already trimmed, so a blank found here has text on both sides and neither field ends up empty.
  if (space == std::string_view::npos) return std::nullopt;
  return DtlsFingerprint{std::string(value.substr(0, space)), std::string(trimmed(value.substr(space)))};
}

}  // namespace

Result<std::vector<std::uint8_t>> certificateDer(std::string_view pem) {
  size_t begin = pem.find(kPemBegin);
  if (begin == std::string_view::npos) return fail("no certificate in the PEM text");
  // Moving past the marker makes the search for the end line start behind it, so an end line
  // standing earlier in the text cannot match.
  begin += kPemBegin.size();
  size_t end = pem.find(kPemEnd, begin);
  if (end == std::string_view::npos) return fail("the PEM certificate has no end line");
  std::string base64;
  for (char c : pem.substr(begin, end - begin)) {
    if (std::isspace(static_cast<unsigned char>(c))) continue;
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '/' && c != '=') {
      return fail("the PEM certificate is not base64");
    }
    base64 += c;
  }
  // Base64 writes three bytes as four characters, so a body of seven, such as "MIIBgjC", is
  // incomplete.
  if (base64.empty() || base64.size() % 4 != 0) return fail("the PEM certificate is not base64");
  gsize length = 0;
  GOwned<guchar, g_free> bytes(g_base64_decode(base64.c_str(), &length));
  return std::vector<std::uint8_t>(bytes.get(), bytes.get() + length);
}

Result<std::string> certificateFingerprint(std::span<const std::uint8_t> der, std::string_view hashFunction) {
  std::optional<GChecksumType> type = checksumType(hashFunction);
  if (!type) return fail(fmt::format("unsupported fingerprint hash function \"{}\"", hashFunction));
  GChecksumPtr checksum(g_checksum_new(*type));
  g_checksum_update(checksum.get(), der.data(), static_cast<gssize>(der.size()));
  // 64 bytes hold a SHA-512 digest, the longest in the table. `length` goes in as the capacity and
  // comes back as the digest's size, 20 for SHA-1, which bounds the loop below.
  std::array<guint8, 64> digest{};
  gsize length = digest.size();
  g_checksum_get_digest(checksum.get(), digest.data(), &length);
  std::string text;
  for (gsize i = 0; i < length; ++i) {
    if (i > 0) text += ':';
    text += fmt::format("{:02X}", digest[i]);
  }
  return text;
}

std::vector<DtlsFingerprint> sdpFingerprints(std::string_view sdp) {
  std::vector<DtlsFingerprint> session;
  std::vector<DtlsFingerprint> media;
  enum class Section { kSession, kFirstMedia, kLaterMedia } section = Section::kSession;
  while (!sdp.empty()) {
    size_t feed = sdp.find('\n');
    // Without a line feed `feed` is npos: the line is then the whole rest, and emptying `sdp` ends
    // the loop after it.
    std::string_view line = sdp.substr(0, feed);
    sdp = feed == std::string_view::npos ? std::string_view{} : sdp.substr(feed + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with("m=")) {
      if (section != Section::kSession) break;  // only the first media section counts
      section = Section::kFirstMedia;
      continue;
    }
    if (std::optional<DtlsFingerprint> fingerprint = fingerprintLine(line)) {
      (section == Section::kSession ? session : media).push_back(std::move(*fingerprint));
    }
  }
  // Media-level lines replace the session's rather than join them, so a matching session digest
  // does not help when the media section names another.
  return media.empty() ? session : media;
}

Status verifyCertificate(std::string_view pem, std::string_view sdp) {
  std::vector<DtlsFingerprint> fingerprints = sdpFingerprints(sdp);
  if (fingerprints.empty()) return fail("the answer names no certificate fingerprint");
  Result<std::vector<std::uint8_t>> der = certificateDer(pem);
  if (!der) return fail(der.error());
  bool anySupported = false;
  for (const DtlsFingerprint& fingerprint : fingerprints) {
    Result<std::string> actual = certificateFingerprint(*der, fingerprint.hashFunction);
    // An unsupported function is skipped, not fatal, so a peer may list sha-224 beside sha-256.
    if (!actual) continue;
    anySupported = true;
    // Only the SDP's digest needs folding, as the computed one is already upper case.
    if (*actual == upperCase(fingerprint.digest)) return {};
  }
  if (!anySupported) {
    return fail(fmt::format("unsupported fingerprint hash function \"{}\"", fingerprints.front().hashFunction));
  }
  return fail("the certificate does not match the fingerprint");
}

}  // namespace orvanta

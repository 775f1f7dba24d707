#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace orvanta {

/// One a=fingerprint attribute of an SDP document: the hash function's name as SDP spells it
/// ("sha-256") and the digest as colon-separated hex pairs ("AB:CD:…").
struct DtlsFingerprint {
  std::string hashFunction;
  std::string digest;
};

/// The DER bytes of the first CERTIFICATE block of a PEM text.
[[nodiscard]] Result<std::vector<std::uint8_t>> certificateDer(std::string_view pem);

/// The fingerprint of DER certificate bytes under `hashFunction` (sha-1, sha-256, sha-384 or
/// sha-512, any letter case), as upper-case colon-separated hex pairs; other hash functions fail.
[[nodiscard]] Result<std::string> certificateFingerprint(std::span<const std::uint8_t> der,
                                                          std::string_view hashFunction);

/// The fingerprints that govern the first media section of `sdp`: its own a=fingerprint lines,
/// or the session-level ones when it has none. Empty when the document names none.
[[nodiscard]] std::vector<DtlsFingerprint> sdpFingerprints(std::string_view sdp);

/// Checks the PEM certificate a peer showed in its DTLS handshake against the fingerprints of
/// the peer's SDP: succeeds when one of them with a supported hash function matches (hex digits
/// compared without regard to case); fails when none is given, none is supported or none matches.
[[nodiscard]] Status verifyCertificate(std::string_view pem, std::string_view sdp);

}  // namespace orvanta

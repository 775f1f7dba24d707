/*
 * Runs the fingerprint functions on one fixed certificate whose digests are known constants. The
 * first two tests call the hashing and the PEM decoding directly, with good and broken input. The
 * last builds small SDP answers with the helpers and passes them to `verifyCertificate`, which
 * covers the choice between session and media lines as well. Failing verification cases are told
 * apart by a part of the error text, so rewording a message in the implementation can break them.
 */
#include "webrtc/dtls_fingerprint.h"

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace orvanta {
namespace {

using ::testing::HasSubstr;

// A self-signed P-256 certificate; its fingerprints below were computed independently with
// `openssl x509 -noout -fingerprint -sha1/-sha256/-sha384/-sha512`.
constexpr std::string_view kCertificatePem =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIBgjCCASmgAwIBAgIUC7Wh7kGfoTmD5lKHFnuocJFmEbEwCgYIKoZIzj0EAwIw\n"
    "FzEVMBMGA1UEAwwMb3J2YW50YS10ZXN0MB4XDTI2MTIxNTE1MjAxNVoXDTM2MTIx\n"
    "MjE1MjAxNVowFzEVMBMGA1UEAwwMb3J2YW50YS10ZXN0MFkwEwYHKoZIzj0CAQYI\n"
    "KoZIzj0DAQcDQgAED6kp1JJqZNLGvk5JhVBD47kqFMuZwD1ZAkEbiLGi1XxPOvEy\n"
    "LPa6ifblkiKLj/F/VkqJThC+Asrqg0zkBTucwqNTMFEwHQYDVR0OBBYEFEiHa8Fr\n"
    "0Bj+q/cI4XK9uZziSMAQMB8GA1UdIwQYMBaAFEiHa8Fr0Bj+q/cI4XK9uZziSMAQ\n"
    "MA8GA1UdEwEB/wQFMAMBAf8wCgYIKoZIzj0EAwIDRwAwRAIgHPt8c1bSZXYKx8ZT\n"
    "I1ZNhQlSqHSKGFcGxmY4Q2T2/iACIEE1d+PqbPNBm4UAhFaAPmp9VZ3b9xaiitIN\n"
    "F4YTTx9G\n"
    "-----END CERTIFICATE-----\n";

// The expected digests are written in upper case with colons, as `certificateFingerprint` returns
// them, because the first test compares the strings exactly.
constexpr std::string_view kSha1 = "15:55:16:B1:54:39:7B:5C:7B:71:2D:97:04:E0:89:71:B4:AE:A5:DA";
constexpr std::string_view kSha256 =
    "8C:AE:BD:68:4B:42:A3:C5:E8:FA:E5:55:52:47:E9:71:08:12:6F:D4:40:80:6A:D5:06:D3:A3:FE:12:6E:97:8D";
constexpr std::string_view kSha384 =
    "6C:FD:AF:BD:FA:43:D6:BF:9E:ED:9C:43:56:31:7B:4D:1A:AF:48:67:02:7A:F5:F2:98:5A:A8:29:AB:80:CF:6B:7F:48:94:"
    "F1:D1:22:D2:E5:5A:07:12:E9:9D:D0:54:CE";
constexpr std::string_view kSha512 =
    "5C:06:75:36:66:A9:04:2E:DE:AC:B9:EF:F6:9A:20:40:7E:B0:F1:4A:99:42:46:0B:72:30:77:C7:2E:1A:F7:50:1D:21:F9:"
    "DF:35:9E:84:A2:A9:C7:B4:88:82:80:DA:F4:AC:7E:B9:B3:06:B9:40:67:38:3E:B6:ED:AA:5F:CA:F3";
// The SHA-256 digest of some other certificate.
constexpr std::string_view kOtherSha256 =
    "00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF";

// Turns a known digest into its lower-case form, which `verifyCertificate` must accept just like
// the upper-case one.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// An answer-shaped SDP document with `sessionLines` before its video section, `mediaLines`
// inside it, and a second section whose lines come last.
std::string answerSdp(const std::string& sessionLines, const std::string& mediaLines,
                      const std::string& laterMediaLines = "") {
  // The pieces are simply joined, so each argument has to bring its own line ends. The audio
  // section appears only when it has lines to hold, which leaves the other cases with a single
  // media section.
  return "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n" + sessionLines +
         "m=video 9 UDP/TLS/RTP/SAVPF 96\r\nc=IN IP4 0.0.0.0\r\na=setup:active\r\n" + mediaLines +
         "a=recvonly\r\na=rtpmap:96 VP8/90000\r\n" +
         (laterMediaLines.empty() ? "" : "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\n" + laterMediaLines);
}

// The closing CRLF lets several of these lines be added together into one argument of `answerSdp`.
std::string fingerprintLine(std::string_view hash, std::string_view digest) {
  return "a=fingerprint:" + std::string(hash) + " " + std::string(digest) + "\r\n";
}

TEST(DtlsFingerprintTest, KnownCertificateHasKnownFingerprints) {
  Result<std::vector<std::uint8_t>> der = certificateDer(kCertificatePem);
  // Stops the test here on failure, since everything below reads the decoded bytes through `*der`.
  ASSERT_TRUE(der) << der.error().message;
  struct Case {
    std::string_view hash;
    std::string_view expected;
  };
  // "SHA-384" is in capitals on purpose: it shows that the hash name is matched without regard to
  // case.
  for (const Case& c : {Case{"sha-1", kSha1}, Case{"sha-256", kSha256}, Case{"SHA-384", kSha384},
                        Case{"sha-512", kSha512}}) {
    Result<std::string> fingerprint = certificateFingerprint(*der, c.hash);
    ASSERT_TRUE(fingerprint) << c.hash << ": " << fingerprint.error().message;
    EXPECT_EQ(*fingerprint, c.expected) << c.hash;
  }
  for (std::string_view unsupported : {"sha-224", "md5", ""}) {
    Result<std::string> fingerprint = certificateFingerprint(*der, unsupported);
    // Must be an ASSERT, because the next line reads the error, which exists only in a failed
    // result.
    ASSERT_FALSE(fingerprint) << unsupported;
    EXPECT_THAT(fingerprint.error().message, HasSubstr("unsupported")) << unsupported;
  }
}

TEST(DtlsFingerprintTest, RejectsBrokenPem) {
  const std::string pem(kCertificatePem);
  const std::string body = "-----BEGIN CERTIFICATE-----\nMIIB\n";
  // The inputs fail at different checks: no begin line, no end line, a "*" outside the base64
  // alphabet, seven characters where a multiple of four is needed, and a block with nothing in it.
  for (const std::string& broken : {std::string("no certificate here"), body,
                                    std::string("-----BEGIN CERTIFICATE-----\nMII*gjCC\n-----END CERTIFICATE-----\n"),
                                    std::string("-----BEGIN CERTIFICATE-----\nMIIBgjC\n-----END CERTIFICATE-----\n"),
                                    std::string("-----BEGIN CERTIFICATE-----\n-----END CERTIFICATE-----\n")}) {
    EXPECT_FALSE(certificateDer(broken)) << broken;
  }
  // Text around the block (a key, comments) does not matter.
  EXPECT_TRUE(certificateDer("subject=CN = x\n" + pem + "trailing text\n"));
}

TEST(DtlsFingerprintTest, ChecksCertificateAgainstTheAnswer) {
  // `error` is a part of the expected message, not the whole of it.
  struct Case {
    const char* name;
    std::string sdp;
    const char* error;  // null when the certificate must be accepted
  };
  // In "one of several matches" the sha-224 line is skipped as unsupported and the sha-256 digest
  // differs, so success depends on the search going on to the sha-1 line. "media level overrides
  // session level" puts the right digest where it must be ignored, and "digest of another hash
  // function" gives a 32-byte digest where sha-384 yields 48 bytes.
  const Case cases[] = {
      {"media level", answerSdp("", fingerprintLine("sha-256", kSha256)), nullptr},
      {"session level", answerSdp(fingerprintLine("sha-256", kSha256), ""), nullptr},
      {"lower-case digest and hash name", answerSdp("", fingerprintLine("SHA-256", lower(kSha256))), nullptr},
      {"sha-512", answerSdp("", fingerprintLine("sha-512", kSha512)), nullptr},
      {"one of several matches",
       answerSdp("", fingerprintLine("sha-224", "AB:CD") + fingerprintLine("sha-256", kOtherSha256) +
                         fingerprintLine("sha-1", kSha1)),
       nullptr},
      {"media level overrides session level",
       answerSdp(fingerprintLine("sha-256", kSha256), fingerprintLine("sha-256", kOtherSha256)), "does not match"},
      {"wrong digest", answerSdp("", fingerprintLine("sha-256", kOtherSha256)), "does not match"},
      {"digest of another hash function", answerSdp("", fingerprintLine("sha-384", kSha256)), "does not match"},
      {"absent", answerSdp("", ""), "no certificate fingerprint"},
      {"only in a later media section", answerSdp("", "", fingerprintLine("sha-256", kSha256)),
       "no certificate fingerprint"},
      {"unsupported hash function", answerSdp("", fingerprintLine("sha-224", "AB:CD")), "unsupported"},
      {"no digest", answerSdp("", "a=fingerprint:sha-256\r\n"), "no certificate fingerprint"},
  };
  for (const Case& c : cases) {
    Status verified = verifyCertificate(kCertificatePem, c.sdp);
    // The null check comes first because `HasSubstr` needs a real string. A wrongly accepted
    // certificate ends the test at the ASSERT below, as there would be no error to read.
    if (c.error == nullptr) {
      EXPECT_TRUE(verified) << c.name << ": " << verified.error().message;
    } else {
      ASSERT_FALSE(verified) << c.name;
      EXPECT_THAT(verified.error().message, HasSubstr(c.error)) << c.name;
    }
  }
  // The SDP is a good one here, so the failure can come only from the PEM text.
  EXPECT_FALSE(verifyCertificate("not a certificate", answerSdp("", fingerprintLine("sha-256", kSha256))));
}

}  // namespace
}  // namespace orvanta

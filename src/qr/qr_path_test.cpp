/*
 * Pins the file names built from usable and unusable identifiers, and the way they are joined to a
 * directory.
 */
#include "qr/qr_path.h"

#include <gtest/gtest.h>

namespace orvanta {
namespace {

TEST(QrPathForItem, NamesFilesDirectlyInTheDirectory) {
  using namespace std::string_literals;
  struct Case {
    std::string id;
    size_t position;
    std::string expected;
  };
  // The identifier ".." is harmless behind the prefix: "qr-" + ".." + ".png" is a single file
  // name.
  const Case cases[] = {
      {"a1", 0, "/tmp/qr-a1.png"},
      {"", 2, "/tmp/qr-item-2.png"},
      {"a/b", 5, "/tmp/qr-item-5.png"},
      {"/", 6, "/tmp/qr-item-6.png"},
      {"a\0b"s, 7, "/tmp/qr-item-7.png"},
      {"..", 8, "/tmp/qr-...png"},
      {"Bild 1 – Ü", 9, "/tmp/qr-Bild 1 – Ü.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(qrPathForItem(c.id, c.position), c.expected);
  }
}

TEST(QrPathForItem, JoinsAnyDirectory) {
  // Normalising keeps a trailing slash from doubling and drops empty and "." elements.
  EXPECT_EQ(qrPathForItem("a1", 0, "/var/lib/x/"), "/var/lib/x/qr-a1.png");
  EXPECT_EQ(qrPathForItem("", 3, "/var//lib/./x"), "/var/lib/x/qr-item-3.png");
  EXPECT_EQ(qrPathForItem("a1", 0, "rel"), "rel/qr-a1.png");
}

}  // namespace
}  // namespace orvanta

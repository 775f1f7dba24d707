/*
 * Opens the C library, which the process already uses, to check one symbol that exists and one
 * that does not, then tries a library that is absent.
 */
#include "base/shared_library.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace orvanta {
namespace {

using ::testing::HasSubstr;

TEST(SharedLibrary, ResolvesSymbolsAndNamesWhatIsMissing) {
  Result<SharedLibrary> libc = SharedLibrary::open("libc.so.6");
  ASSERT_TRUE(libc) << libc.error().message;
  Result<void*> getpid = libc->symbol("getpid");
  ASSERT_TRUE(getpid);
  EXPECT_NE(*getpid, nullptr);
  Result<void*> missing = libc->symbol("orvanta_no_such_symbol");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "libc.so.6: no symbol orvanta_no_such_symbol");

  Result<SharedLibrary> absent = SharedLibrary::open("liborvanta-absent.so.9");
  ASSERT_FALSE(absent);
  // The text after the prefix comes from the dynamic linker, so it is left unchecked.
  EXPECT_THAT(absent.error().message, HasSubstr("load liborvanta-absent.so.9: "));
}

}  // namespace
}  // namespace orvanta

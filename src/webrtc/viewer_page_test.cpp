#include "webrtc/viewer_page.h"

#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace orvanta {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// The tags of `html` outside its script, each from '<' to '>'.
std::vector<std::string_view> tagsOf(std::string_view html) {
  std::vector<std::string_view> tags;
  const size_t scriptStart = html.find("<script>");
  const size_t scriptEnd = html.find("</script>");
  for (size_t at = html.find('<'); at != std::string_view::npos; at = html.find('<', at + 1)) {
    if (at > scriptStart && at < scriptEnd) continue;
    tags.push_back(html.substr(at, html.find('>', at) + 1 - at));
  }
  return tags;
}

size_t countOf(std::string_view text, std::string_view part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(ViewerPage, NeedsNothingItsPolicyForbidsAndNothingFromOutside) {
  HttpResponse page = handleViewerPageRequest({"GET", "/", "", "10.0.0.1"});
  ASSERT_EQ(page.status, 200);
  const std::string& html = page.body;
  // The policy allows one inline script and one inline style by their hashes: attributes with
  // code or style in them, script or style from files and outside addresses would be blocked.
  std::vector<std::string> refused;
  for (std::string_view tag : tagsOf(html)) {
    for (std::string_view attribute : {" on", " style=", " src=", "http:", "https:"}) {
      if (tag.find(attribute) != std::string_view::npos) refused.emplace_back(tag);
    }
  }
  EXPECT_THAT(refused, IsEmpty());
  EXPECT_EQ(countOf(html, "<script"), 1u);
  EXPECT_EQ(countOf(html, "<style"), 1u);
  EXPECT_EQ(countOf(html, "http"), 0u);
  EXPECT_THAT(html, HasSubstr("fetch('/sdp'"));

  const std::string& policy = viewerPagePolicy();
  EXPECT_THAT(policy, StartsWith("default-src 'none'; script-src 'sha256-"));
  EXPECT_THAT(policy, HasSubstr("; style-src 'sha256-"));
  EXPECT_THAT(policy, HasSubstr("; connect-src 'self';"));
  EXPECT_EQ(countOf(policy, "'sha256-"), 2u);
  EXPECT_EQ(countOf(policy, "unsafe"), 0u);
}

}  // namespace
}  // namespace orvanta

#include "webrtc/viewer_page.h"

#include <regex>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace orvanta {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;

TEST(ViewerPage, NeedsNothingItsPolicyForbidsAndNothingFromOutside) {
  HttpResponse page = handleViewerPageRequest({"GET", "/", "", "10.0.0.1"});
  ASSERT_EQ(page.status, 200);
  const std::string& html = page.body;
  // The policy allows one inline script and one inline style by their hashes: attributes with
  // code or style in them, other script or style elements and outside sources would be blocked.
  const std::pair<const char*, const char*> forbidden[] = {
      {R"re(\son[a-z]+\s*=)re", "an inline event handler"},
      {R"re(\sstyle\s*=)re", "a style attribute"},
      {R"re(https?:|//[a-z])re", "an outside address"},
      {R"re(<script[^>]*\ssrc)re", "a script from a file"},
  };
  // Markup only for the attributes: the script's own names may start with "on".
  const std::string markup = html.substr(0, html.find("<script>")) + html.substr(html.find("</script>"));
  for (const auto& [pattern, what] : forbidden) {
    EXPECT_FALSE(std::regex_search(markup, std::regex(pattern, std::regex::icase))) << what;
  }
  EXPECT_FALSE(std::regex_search(html, std::regex(R"re(https?:|eval\(|new Function)re"))) << "in the script";
  const auto count = [&html](const std::string& text) {
    size_t n = 0;
    for (size_t at = html.find(text); at != std::string::npos; at = html.find(text, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("<script"), 1u);
  EXPECT_EQ(count("<style"), 1u);
  EXPECT_THAT(viewerPagePolicy(),
              MatchesRegex("default-src 'none'; script-src 'sha256-[A-Za-z0-9+/]{43}='; "
                           "style-src 'sha256-[A-Za-z0-9+/]{43}='; connect-src 'self'; .*"));
  EXPECT_THAT(html, HasSubstr("fetch('/sdp'"));
}

}  // namespace
}  // namespace orvanta

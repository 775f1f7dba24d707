/*
 * Checks the playlist functions through their public interface, mostly with tables of inputs and
 * expected results. Decoding has one table of documents that must give an exact Playlist and one
 * of documents that must fail with a given piece of text; each row becomes a test of its own.
 * Reading uses a fixture with a temporary directory, and the small helpers loop over rows inside
 * one test. PrintTo has to stay in Playlist's own namespace, outside the unnamed one, because
 * GoogleTest finds it by argument-dependent lookup.
 */
#include "playlist/playlist.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace orvanta {

// Shows a decoded playlist in failure messages.
void PrintTo(const Playlist& p, std::ostream* os) {
  *os << "{Type=\"" << p.Type << "\" Duration=" << p.Duration << " Items=[";
  // Strings are printed in quotes so that empty values and outer blanks, as in " Video ", can be
  // seen in a failure message.
  for (const PlaylistItem& i : p.Items) {
    *os << "{ID=\"" << i.ID << "\" FileName=\"" << i.FileName << "\" Type=\"" << i.Type
        << "\" Order=" << i.Order << " Duration=" << i.Duration << " UpdatedAt=\"" << i.UpdatedAt
        << "\" QrCode=\"" << i.QrCode << "\"}";
  }
  *os << "]}";
}

namespace {

using namespace std::string_literals;

// ---------------------------------------------------------------------------------------------
// decodePlaylist

struct AcceptCase {
  // Becomes the last part of the test's name, so it must be unique within the table and consist of
  // letters and digits.
  const char* name;
  std::string document;
  // The whole expected result; {} stands for a playlist with empty strings, zero duration and no
  // items.
  Playlist want;
};

// Fills the struct by position, so the arguments must follow the declaration order of
// PlaylistItem. Five of the fields are strings, and swapping two of them there would still
// compile.
PlaylistItem makeItem(std::string id, std::string fileName = "", std::string type = "",
                      int64_t order = 0, int64_t duration = 0, std::string updatedAt = "",
                      std::string qrCode = "") {
  return PlaylistItem{std::move(id), std::move(fileName), std::move(type),     order,
                      duration,      std::move(updatedAt), std::move(qrCode)};
}

// Leaves the other fields at their defaults, so comparing with it also proves that the decoder
// filled nothing else.
PlaylistItem fileItem(std::string fileName) {
  PlaylistItem item;
  item.FileName = std::move(fileName);
  return item;
}

PlaylistItem idItem(std::string id) {
  PlaylistItem item;
  item.ID = std::move(id);
  return item;
}

// The table is a local static, built on the first call, so it is complete whenever the test
// registration below asks for it, whatever the order in which file-level objects are initialised.
const std::vector<AcceptCase>& acceptCases() {
  // The row with unknown nested values exercises the reader's skip counter. The object of "meta"
  // sets it to 1, the "items" array inside raises it to 2 and the object in that array to 3; keys
  // and values are ignored until the closing brackets bring it back to 0, and only then is
  // "type":"real" stored. The rows where null keeps an earlier value rest on null returning before
  // anything is stored, and a later "items" array replaces the earlier list instead of extending
  // it.
  static const std::vector<AcceptCase> cases = {
      {"ItemsMissing", R"({"type":"loop","duration":10})", {"loop", 10, {}}},
      {"ItemsNull", R"({"items":null})", {}},
      {"ItemsEmpty", R"({"items":[]})", {}},
      {"EmptyObject", " \t\r\n{}\n", {}},
      {"TopLevelNull", "null", {}},
      {"TopLevelNullWithBlanks", " \n null \n", {}},
      {"AllFields",
       R"({"type":"t","duration":8,"items":[{"id":"i1","fileName":"a.png","type":" Video ",)"
       R"("order":3,"duration":5,"updatedAt":"2024-01-02T03:04:05Z","qrCode":"https://x/?a=1"}]})",
       {"t", 8,
        {makeItem("i1", "a.png", " Video ", 3, 5, "2024-01-02T03:04:05Z", "https://x/?a=1")}}},
      {"ItemsKeepDocumentOrder",
       R"({"items":[{"id":"c","order":1},{"id":"a","order":3},{"id":"b","order":2}]})",
       {"", 0, {makeItem("c", "", "", 1), makeItem("a", "", "", 3), makeItem("b", "", "", 2)}}},
      {"NullElementIsEmptyItem", R"({"items":[null,{"id":"b"},null]})",
       {"", 0, {PlaylistItem{}, idItem("b"), PlaylistItem{}}}},
      {"EmptyItemObject", R"({"items":[{}]})", {"", 0, {PlaylistItem{}}}},
      {"StringEscapesDecoded", R"({"items":[{"fileName":"caf\u00e9 \"1\"\\b.png"}]})",
       {"", 0, {fileItem("caf\xC3\xA9 \"1\"\\b.png")}}},
      {"Int64Min", R"({"duration":-9223372036854775808})", {"", INT64_MIN, {}}},
      {"Int64Max", R"({"items":[{"order":9223372036854775807}]})",
       {"", 0, {makeItem("", "", "", INT64_MAX)}}},
      {"NegativeZeroIsInteger", R"({"duration":-0})", {}},
      {"UnknownKeysIgnored",
       R"({"extra":1,"version":"2","items":[{"id":"a","width":1920,"tags":["x"]}],"more":null})",
       {"", 0, {idItem("a")}}},
      // Values of unknown keys may hold field names and wrong types; none of it may leak out.
      {"UnknownNestedValuesSkipped",
       R"({"meta":{"items":[1,{"duration":"x"}],"type":{"a":[[{}]]}},"type":"real",)"
       R"("items":[{"extra":[{"fileName":7},{"id":[]}],"obj":{"order":"3"},"fileName":"f"}],)"
       R"("tail":[{"items":"x"}]})",
       {"real", 0, {fileItem("f")}}},
      {"KeysIgnoreLetterCase",
       R"({"TYPE":"t","Duration":4,"ITEMS":[{"Id":"i","FileName":"f","TyPe":"video",)"
       R"("ORDER":2,"DURATION":6,"UpdatedAt":"u","QRCODE":"q"}]})",
       {"t", 4, {makeItem("i", "f", "video", 2, 6, "u", "q")}}},
      {"FileNameCapitalised", R"({"items":[{"FileName":"a.png"}]})", {"", 0, {fileItem("a.png")}}},
      // Field names only match whole: neither prefixes nor look-alikes fill a field.
      {"NearMissKeysIgnored",
       R"({"items":[{"file":"x","fileNames":"y","file_name":"z","ids":"w","i d":"v"}]})",
       {"", 0, {PlaylistItem{}}}},
      {"LaterKeyWinsOverCaseVariants",
       R"({"items":[{"fileName":"a","FileName":"b","fileName":"c"}]})", {"", 0, {fileItem("c")}}},
      {"LaterCaseVariantWinsOverExactKey", R"({"items":[{"fileName":"a","FILENAME":"b"}]})",
       {"", 0, {fileItem("b")}}},
      {"RepeatedIdenticalKeyLastWins", R"({"duration":1,"duration":2,"duration":3})",
       {"", 3, {}}},
      {"NullKeepsEarlierString", R"({"items":[{"fileName":"a","fileName":null}]})",
       {"", 0, {fileItem("a")}}},
      {"NullKeepsEarlierInteger", R"({"duration":5,"DURATION":null})", {"", 5, {}}},
      {"NullKeepsEarlierItems", R"({"items":[{"id":"a"}],"items":null})",
       {"", 0, {idItem("a")}}},
      {"LaterItemsReplaceEarlier", R"({"items":[{"id":"a"},{"id":"b"}],"Items":[{"id":"c"}]})",
       {"", 0, {idItem("c")}}},
      {"LaterEmptyItemsReplaceEarlier", R"({"items":[{"id":"a"}],"items":[]})", {}},
      {"ItemTypeDoesNotTouchPlaylistType", R"({"type":"p","items":[{"type":"video"}],"x":1})",
       {"p", 0, {makeItem("", "", "video")}}},
  };
  return cases;
}

class DecodeAcceptTest : public ::testing::TestWithParam<AcceptCase> {};

TEST_P(DecodeAcceptTest, GivesFields) {
  const AcceptCase& c = GetParam();
  Result<Playlist> got = decodePlaylist(c.document);
  // Has to stop the test on failure, because the next line dereferences the result.
  ASSERT_TRUE(got.has_value()) << c.document << "\nerror: " << got.error().message;
  // Compares every field, so a value that lands in the wrong place fails the test as surely as one
  // that is missing.
  EXPECT_EQ(*got, c.want) << c.document;
}

// The last argument names each test after its row, so a failure points to the document and not to
// an index.
INSTANTIATE_TEST_SUITE_P(Documents, DecodeAcceptTest, ::testing::ValuesIn(acceptCases()),
                         [](const auto& info) { return std::string(info.param.name); });

struct RejectCase {
  const char* name;
  // A std::string and not a C string, because some rows contain a NUL byte. Those literals carry
  // the s suffix, which keeps their full length; without it the text would end at the NUL.
  std::string document;
  std::string wantInError;  // a part the error message must contain
};

// Each row needs only a part of the message, so the parser's own wording may vary while the texts
// made by the reader are pinned down.
const std::vector<RejectCase>& rejectCases() {
  // Three integer rows take different routes to the same wording. 9223372036854775808 is one above
  // the signed maximum and arrives as an unsigned number; -9223372036854775809 and
  // 18446744073709551616 fit neither integer type and arrive as floats, recognised as integers
  // because their text has no ".", "e" or "E". 7.0 has a point and is reported as a number. The
  // item index is the count of items already finished: after {} and null it is 2, hence items[2].
  // It starts again at 0 for a second "items" array.
  static const std::vector<RejectCase> cases = {
      {"TopLevelArray", R"([{"items":[]}])", "must be a JSON object, got array"},
      {"TopLevelString", R"("playlist")", "must be a JSON object, got string"},
      {"TopLevelNumber", "3", "must be a JSON object, got integer"},
      {"TopLevelBool", "true", "must be a JSON object, got bool"},
      {"EmptyText", "", "invalid JSON at byte"},
      {"BlanksOnly", " \n\t ", "invalid JSON at byte"},
      {"ByteOrderMark", "\xEF\xBB\xBF{}", "byte-order mark"},
      {"ByteOrderMarkBeforeNull", "\xEF\xBB\xBFnull", "byte-order mark"},
      {"TrailingGarbage", "{} x", "invalid JSON at byte"},
      {"SecondValue", R"({"items":[]}{})", "invalid JSON at byte"},
      {"GarbageAfterNull", "null,", "invalid JSON at byte"},
      {"NulAfterValue", "{}\0{\"type\":1}"s, "NUL byte"},
      {"NulInsideObject", "{\"type\":\"a\"\0}"s, "NUL byte"},
      {"UnclosedArray", R"({"items":[})", "invalid JSON at byte"},
      {"UnclosedObject", R"({"items":[])", "invalid JSON at byte"},
      {"TrailingComma", R"({"type":"a",})", "invalid JSON at byte"},
      {"SingleQuotes", R"({'type':'a'})", "invalid JSON at byte"},
      {"Comment", R"({/* c */"type":"a"})", "invalid JSON at byte"},
      {"BareWord", R"({"type":video})", "invalid JSON at byte"},
      {"LeadingZero", R"({"duration":07})", "invalid JSON at byte"},
      {"PlusSign", R"({"duration":+7})", "invalid JSON at byte"},
      {"InvalidUtf8InString", "{\"type\":\"\xFF\"}", "invalid JSON at byte"},
      {"RawNewlineInString", "{\"type\":\"a\nb\"}", "invalid JSON at byte"},
      {"OrderQuoted", R"({"items":[{"order":"3"}]})",
       R"(cannot read "order" of items[0]: want integer, got string)"},
      {"ErrorNamesItemIndex", R"({"items":[{},null,{"order":"3"}]})",
       R"(cannot read "order" of items[2]: want integer, got string)"},
      {"ErrorNamesKeyAsWritten", R"({"items":[{"ORDER":"3"}]})", R"("ORDER" of items[0])"},
      {"DurationFraction", R"({"duration":7.5})",
       R"(cannot read "duration": want integer, got number 7.5)"},
      {"DurationWholeFraction", R"({"duration":7.0})", "want integer, got number 7.0"},
      {"DurationExponent", R"({"duration":1e3})", "want integer, got number 1e3"},
      {"DurationAboveInt64", R"({"duration":9223372036854775808})",
       "want integer, got integer 9223372036854775808 outside the 64-bit range"},
      {"DurationBelowInt64", R"({"duration":-9223372036854775809})",
       "want integer, got integer -9223372036854775809 outside the 64-bit range"},
      {"DurationAboveUint64", R"({"duration":18446744073709551616})",
       "want integer, got integer 18446744073709551616 outside the 64-bit range"},
      {"DurationQuoted", R"({"duration":"5"})", "want integer, got string"},
      {"DurationBool", R"({"duration":true})", "want integer, got bool"},
      {"ItemDurationFraction", R"({"items":[{"duration":0.5}]})",
       R"("duration" of items[0]: want integer)"},
      {"UpdatedAtNumber", R"({"items":[{"updatedAt":5}]})",
       R"(cannot read "updatedAt" of items[0]: want string, got integer)"},
      {"IdNumber", R"({"items":[{"id":1}]})", R"("id" of items[0]: want string, got integer)"},
      {"FileNameBool", R"({"items":[{"fileName":false}]})", "want string, got bool"},
      {"QrCodeObject", R"({"items":[{"qrCode":{}}]})", "want string, got object"},
      {"PlaylistTypeArray", R"({"type":[]})", R"(cannot read "type": want string, got array)"},
      {"ItemTypeNumber", R"({"items":[{"type":2}]})", "want string, got integer"},
      {"ItemsObject", R"({"items":{}})", R"(cannot read "items": want array, got object)"},
      {"ItemsString", R"({"items":"a.png"})", "want array, got string"},
      {"ItemElementNumber", R"({"items":[{},1]})",
       "cannot read items[1]: want object, got integer"},
      {"ItemElementString", R"({"items":["a.png"]})", "items[0]: want object, got string"},
      {"ItemElementArray", R"({"items":[[]]})", "items[0]: want object, got array"},
      // A bad value is fatal even when a later key would have overridden it.
      {"TypeErrorBeforeValidOverride", R"({"duration":"5","duration":5})",
       "want integer, got string"},
      {"TypeErrorInLaterItems", R"({"items":[{"id":"a"}],"items":[{"id":2}]})",
       R"("id" of items[0]: want string)"},
      {"TypeErrorAfterSkippedValue", R"({"x":{"items":[]},"items":[{"y":[1],"order":1.5}]})",
       R"("order" of items[0])"},
  };
  return cases;
}

class DecodeRejectTest : public ::testing::TestWithParam<RejectCase> {};

TEST_P(DecodeRejectTest, SaysWhy) {
  const RejectCase& c = GetParam();
  Result<Playlist> got = decodePlaylist(c.document);
  ASSERT_FALSE(got.has_value()) << c.document;
  const std::string& message = got.error().message;
  EXPECT_NE(message.find(c.wantInError), std::string::npos)
      << "error: " << message << "\nwant a part: " << c.wantInError;
  // The message must stay on one line even when the document has a raw line break inside a string,
  // as one row does.
  EXPECT_EQ(message.find('\n'), std::string::npos) << message;
  EXPECT_EQ(message.find('\r'), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P(Documents, DecodeRejectTest, ::testing::ValuesIn(rejectCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DecodePlaylistTest, SyntaxErrorGivesBytePositionAndParserReason) {
  // The position counts bytes from 1: the opening brace is byte 1, the bracket byte 10, and the
  // brace that cannot start a value byte 11.
  Result<Playlist> got = decodePlaylist(R"({"items":[}])");
  ASSERT_FALSE(got.has_value());
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(got.error().message.rfind("invalid JSON at byte 11: ", 0), 0u) << got.error().message;
  EXPECT_NE(got.error().message.find("syntax error"), std::string::npos) << got.error().message;
}

TEST(DecodePlaylistTest, DeeplyNestedUnknownValueIsSkipped) {
  // Deep enough to overflow the call stack if nesting were followed by recursion. The reader only
  // counts: its skip depth climbs to 100000 and falls back to 0.
  const size_t depth = 100000;
  std::string document = R"({"x":)" + std::string(depth, '[') + std::string(depth, ']') +
                         R"(,"type":"t"})";
  Result<Playlist> got = decodePlaylist(document);
  ASSERT_TRUE(got.has_value()) << got.error().message;
  // The key after the nested value is stored only if every closing bracket was counted; one too
  // few and it would still be skipped.
  EXPECT_EQ(got->Type, "t");
}

// ---------------------------------------------------------------------------------------------
// readPlaylistFile

class ReadPlaylistFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The six X characters are a template that mkdtemp overwrites in place with a unique ending,
    // so the string must be writable and its final text is the directory's path.
    std::string pattern = ::testing::TempDir() + "playlist_test_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // The files go first, because rmdir removes only an empty directory.
    for (const std::string& f : created_) ::unlink(f.c_str());
    ::rmdir(dir_.c_str());
  }
  // Files must be created through this helper, which records each path for TearDown; one made in
  // another way would keep the directory from being removed.
  std::string writeFile(const std::string& name, const std::string& content) {
    std::string path = dir_ + "/" + name;
    // The stream is a temporary that closes at the end of this statement, so the content is on
    // file before the path is returned. Binary mode keeps the bytes as given.
    std::ofstream(path, std::ios::binary) << content;
    created_.push_back(path);
    return path;
  }
  std::string dir_;
  std::vector<std::string> created_;
};

TEST_F(ReadPlaylistFileTest, ReturnsContentUnchanged) {
  // decodePlaylist rejects both a byte-order mark and a NUL byte, but reading must hand them
  // through so that the decoder can report them. The s suffix keeps the text after the NUL.
  std::string content = "\xEF\xBB\xBF{\"items\":[]}\n\0tail"s;
  Result<std::string> got = readPlaylistFile(writeFile("playlist.json", content));
  ASSERT_TRUE(got.has_value()) << got.error().message;
  EXPECT_EQ(*got, content);
}

TEST_F(ReadPlaylistFileTest, MissingFileGivesOpenError) {
  std::string path = dir_ + "/missing.json";
  Result<std::string> got = readPlaylistFile(path);
  ASSERT_FALSE(got.has_value());
  // The path appears just as it was passed in, and the reason is in lower case.
  EXPECT_EQ(got.error().message, "open " + path + ": no such file or directory");
}

// ---------------------------------------------------------------------------------------------
// itemKind and kindName

TEST(ItemKindTest, OnlyTrimmedVideoIgnoringCaseIsVideo) {
  struct Case {
    const char* type;
    ItemKind want;
  };
  // Blanks are removed only at the ends, tabs, line breaks, vertical tabs and form feeds included,
  // so "vid eo" stays an image. The rest must match as a whole: "videos" and "video/mp4" are
  // images too, as is any unknown or empty type.
  const Case cases[] = {
      {"video", ItemKind::Video},      {"Video", ItemKind::Video},
      {" Video ", ItemKind::Video},    {"\t\r\nVIDEO \v\f", ItemKind::Video},
      {"vIdEo", ItemKind::Video},      {"", ItemKind::Image},
      {"   ", ItemKind::Image},        {"image", ItemKind::Image},
      {"audio", ItemKind::Image},      {"videos", ItemKind::Image},
      {"vid eo", ItemKind::Image},     {"video/mp4", ItemKind::Image},
      {"mp4", ItemKind::Image},        {"\"video\"", ItemKind::Image},
  };
  for (const Case& c : cases) {
    PlaylistItem item;
    item.Type = c.type;
    EXPECT_EQ(itemKind(item), c.want) << '"' << c.type << '"';
  }
}

TEST(ItemKindTest, KindNames) {
  // The names are written out here because other code may compare or print them; the kind's
  // spelling in a document plays no part.
  EXPECT_EQ(kindName(ItemKind::Image), "image");
  EXPECT_EQ(kindName(ItemKind::Video), "video");
}

// ---------------------------------------------------------------------------------------------
// mediaPath

TEST(MediaPathTest, JoinsAndCleansLexically) {
  struct Case {
    const char* dir;
    const char* fileName;
    const char* want;
  };
  // The file name is cleaned as if it started at the root, then appended. For "/d/p" and
  // "../../etc/passwd" both ".." elements are dropped there, leaving "/etc/passwd" and so
  // "/d/p/etc/passwd". A directory may keep its own leading "..", as "../m" does. With "." as
  // directory the result has no "./" in front, so it can begin with dashes. Only a whole ".."
  // element climbs; "..a" and "..." are ordinary names.
  const Case cases[] = {
      {"/d", "pic.jpg", "/d/pic.jpg"},
      {"/d/", "pic.jpg", "/d/pic.jpg"},
      {"/d", "sub/pic.jpg", "/d/sub/pic.jpg"},
      {"/d", "sub/../pic.jpg", "/d/pic.jpg"},
      // ".." in a file name never climbs out of the directory.
      {"/d", "sub/../../../x", "/d/x"},
      {".", "../--include=/tmp/evil.conf", "--include=/tmp/evil.conf"},
      {"/d/p", "../../etc/passwd", "/d/p/etc/passwd"},
      {"/etc/x", "/a.png", "/etc/x/a.png"},
      {"/etc/x/", "//a.png", "/etc/x/a.png"},
      {"//d///e/./", "./a//b/", "/d/e/a/b"},
      {"/d", "", "/d"},
      {"/d/./x/..//", "", "/d"},
      {"/", "", "/"},
      {"/", "a", "/a"},
      {"/", "../../a", "/a"},
      {"/d", "../../..", "/d"},
      {"/d", "...", "/d/..."},
      {"/d", "..a/b..", "/d/..a/b.."},
      {"/d", ".a/./.", "/d/.a"},
      {"/d", "a/..b/../c", "/d/a/c"},
      {"media", "a.png", "media/a.png"},
      {"./media/", "./a.png", "media/a.png"},
      {"../m", "a", "../m/a"},
      {"m", "../../a", "m/a"},
      {"m", "..", "m"},
      {"..", "..", ".."},
      {"a/b", "../../../..", "a/b"},
      {".", ".", "."},
      {"", "a.png", "a.png"},
      {"", "sub//a.png/", "sub/a.png"},
      // With no directory the file name stands alone, a leading slash included.
      {"", "/a.png", "/a.png"},
      {"", "", "."},
  };
  for (const Case& c : cases) {
    // The function works on text alone, so none of these paths needs to exist.
    EXPECT_EQ(mediaPath(c.dir, c.fileName), c.want)
        << "dir \"" << c.dir << "\" fileName \"" << c.fileName << '"';
  }
}

// ---------------------------------------------------------------------------------------------
// imageDisplayTime

TEST(ImageDisplayTimeTest, OverrideThenItemThenPlaylist) {
  struct Case {
    // The word override is special only after a member function's declarator, so it is a legal
    // field name.
    int64_t override;
    int64_t item;
    int64_t playlist;
    int64_t want;
  };
  // Zero and negative values both count as unset for the override and the item: 0, -3, 8 gives 8.
  // The playlist's value is the last resort and is returned unchecked, so -1, -3, -2 gives -2 and
  // three zeros give 0.
  const Case cases[] = {
      {5, 3, 8, 5},    {5, 0, 0, 5},   {1, 9, 9, 1},    {0, 3, 8, 3},    {-1, 3, 8, 3},
      {0, -3, 8, 8},   {0, 0, 8, 8},   {0, 0, 0, 0},    {0, 0, -2, -2},  {-1, -3, -2, -2},
      {INT64_MIN, 0, 4, 4},
  };
  for (const Case& c : cases) {
    PlaylistItem item;
    item.Duration = c.item;
    Playlist playlist;
    playlist.Duration = c.playlist;
    EXPECT_EQ(imageDisplayTime(item, playlist, c.override), c.want)
        << "override " << c.override << " item " << c.item << " playlist " << c.playlist;
  }
}

}  // namespace
}  // namespace orvanta

/*
 * Checks the model reader against files in temporary directories and the classifier against plain
 * strings. The reader tests write zero, one or two model files and compare the returned text,
 * which covers both the trimming and the fallback order.
 */
#include "video/board_model.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace orvanta {
namespace {

using namespace std::string_literals;
using orvanta::testing::TempDir;

TEST(ReadPiBoardModel, TrimsNulBytesThenWhiteSpaceAndFallsBackToTheSecondFile) {
  struct Case {
    std::string name;
    std::optional<std::string> procFile;   // nullopt: the file does not exist
    std::optional<std::string> sysfsFile;
    std::string model;
  };
  // The s suffix keeps the NUL bytes inside the literals; a plain literal would be converted as a
  // C string and end at its first NUL.
  const std::vector<Case> cases = {
      {"device-tree text with its NUL", "Raspberry Pi 4 Model B Rev 1.4\0"s, "other", "Raspberry Pi 4 Model B Rev 1.4"},
      {"newline followed by NULs", "Raspberry Pi 5 Model B Rev 1.0\n\0\0"s, std::nullopt,
       "Raspberry Pi 5 Model B Rev 1.0"},
      {"NUL before the final newline stays", "Raspberry Pi 5\0\n"s, std::nullopt, "Raspberry Pi 5\0"s},
      {"leading blanks", " \t Raspberry Pi 3 Model B\0"s, std::nullopt, "Raspberry Pi 3 Model B"},
      {"first file missing", std::nullopt, "Raspberry Pi 400 Rev 1.0\0"s, "Raspberry Pi 400 Rev 1.0"},
      {"first file blank", " \n\0\0"s, "Raspberry Pi 3 Model B Plus\0"s, "Raspberry Pi 3 Model B Plus"},
      {"both blank", "\0"s, "\n"s, ""},
      {"neither exists", std::nullopt, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh directory for each case keeps a file written by one case from becoming the fallback
    // of the next.
    TempDir root;
    BoardModelPaths paths{.procModelFile = root.file("proc/device-tree/model"),
                          .sysfsModelFile = root.file("sys/firmware/devicetree/base/model")};
    if (c.procFile) root.write("proc/device-tree/model", *c.procFile);
    if (c.sysfsFile) root.write("sys/firmware/devicetree/base/model", *c.sysfsFile);
    EXPECT_EQ(readPiBoardModel(paths), c.model);
  }
}

TEST(ReadPiBoardModel, AnUnreadableFirstFileFallsBack) {
  TempDir root;
  // The path exists here but cannot be read as a file, a different failure from the missing file
  // in the table above.
  std::filesystem::create_directories(root.file("proc-model-is-a-directory"));
  root.write("model", "Raspberry Pi 5 Model B Rev 1.0\0"s);
  EXPECT_EQ(readPiBoardModel({.procModelFile = root.file("proc-model-is-a-directory"),
                              .sysfsModelFile = root.file("model")}),
            "Raspberry Pi 5 Model B Rev 1.0");
}

TEST(ClassifyPiModel, LooksForTheModelNameInAnyLetterCase) {
  // Matching is by substring, so "Raspberry Pi 500" gives 3 through its beginning "raspberry pi
  // 5". "Raspberry Pi Compute Module 4" gives 0, because its digit does not directly follow "pi ".
  const std::vector<std::pair<std::string, int>> cases = {
      {"Raspberry Pi 5 Model B Rev 1.0", 3},
      {"Raspberry Pi 500", 3},
      {"Raspberry Pi 4 Model B Rev 1.4", 2},
      {"Raspberry Pi 400 Rev 1.0", 2},
      {"RASPBERRY PI 4 MODEL B", 2},
      {"Raspberry Pi 3 Model B Plus Rev 1.3", 1},
      {"Raspberry Pi 5\0"s, 3},
      {"Raspberry Pi Compute Module 4 Rev 1.0", 0},
      {"Raspberry Pi Zero 2 W Rev 1.0", 0},
      {"Raspberry Pi 2 Model B", 0},
      {"Generic x86 board", 0},
      {"", 0},
  };
  for (const auto& [model, boardClass] : cases) {
    EXPECT_EQ(classifyPiModel(model), boardClass) << model;
  }
}

}  // namespace
}  // namespace orvanta

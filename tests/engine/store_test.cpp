/*
 * Checks how the settings store creates, reads and saves state.json, and how it reports a file it
 * cannot use. Most tests write a text into a fresh temporary folder, open the store there and
 * compare the exact bytes on disk, so the layout of the file is fixed here as well as its meaning.
 * Others call encodeState and decodeState directly, which shows what the text alone holds before
 * the store fills in defaults. The last test covers how the default folder is chosen from the
 * environment, which the whole test process shares.
 */
#include "engine/store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "testing/run_program.h"

namespace tavrin::store {
namespace {

using tavrin::testutil::slurp;
using tavrin::testutil::spit;
using tavrin::testutil::TempDir;

// The mask drops the file type bits and keeps the permissions. The structure starts zeroed, so a
// path that cannot be read gives 0, which matches none of the expected modes.
mode_t modeOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 0777;
}

TEST(Store, FirstStartCreatesFolderAndDefaultState) {
  TempDir tmp;
  // None of the three levels exists yet, so opening has to create the parents too.
  std::string dir = tmp / "a/b/tavrin";
  auto store = OpenStore(dir);
  ASSERT_TRUE(store) << store.error().message();
  // The exact text counts: two-space indent, this member order, no line break at the end. Members
  // such as export_action are absent while they have no value of their own.
  EXPECT_EQ(
      slurp(dir + "/state.json"),
      "{\n  \"settings\": {\n    \"default_format\": \"docx\",\n    \"output_folder\": \"\",\n"
      "    \"style\": \"default\"\n  }\n}");
  // Both belong to the owner alone: 0700 for the folder, 0600 for the file.
  EXPECT_EQ(modeOf(dir), 0700u);
  EXPECT_EQ(modeOf(dir + "/state.json"), 0600u);
  EXPECT_EQ((*store)->Dir(), dir);
}

TEST(Store, EmptySettingsObjectGetsDefaultsWithoutRewrite) {
  TempDir tmp;
  spit(tmp / "state.json", R"({"settings":{}})");
  auto store = OpenStore(tmp.path());
  ASSERT_TRUE(store);
  // The defaults are filled in on reading and stay in memory; the text on disk is still the short
  // one below.
  Settings s = (*store)->Settings();
  EXPECT_EQ(s.DefaultFormat, "docx");
  EXPECT_EQ(s.Style, "default");
  EXPECT_EQ(s.ExportAction, "docx");
  EXPECT_EQ(slurp(tmp / "state.json"), R"({"settings":{}})");
}

TEST(Store, ActionFollowsTheDefaultFormatInSettingsAndSnapshot) {
  TempDir tmp;
  spit(tmp / "state.json", R"({"settings":{"default_format":"pdf"}})");
  auto store = OpenStore(tmp.path());
  ASSERT_TRUE(store);
  // The file sets no export_action, so the action takes the value of default_format. With "docx"
  // there it would be "docx".
  EXPECT_EQ((*store)->Settings().ExportAction, "pdf");
  Status st = (*store)->Snapshot();
  EXPECT_EQ(st.ExportAction, "pdf");
  EXPECT_EQ(st.Format, "pdf");
  EXPECT_EQ(st.Version, "0.2.1");
  EXPECT_EQ(st.Styles,
            (std::vector<std::string>{"default", "academic", "compact", "business", "github"}));
  // The snapshot has its own member names, such as outputFolder where the state file says
  // output_folder, and it writes out empty and false values that the file leaves out.
  EXPECT_EQ(
      jsonCompact(toJson(st)),
      R"({"version":"0.2.1","style":"default","format":"pdf","outputFolder":"","styles":["default","academic","compact","business","github"],"exportAction":"pdf","watchFolder":"","watchEnabled":false,"pageNumbers":false,"toc":false,"highlight":false,"embedPictures":false,"referenceDoc":""})");
}

TEST(Store, SavingAppliesDefaultsAndLeavesOutOptionalMembers) {
  TempDir tmp;
  auto store = OpenStore(tmp.path());
  ASSERT_TRUE(store);
  // A fresh Settings has an empty format and style; the save turns them into "docx" and "default"
  // before writing.
  Settings s;
  s.OutputFolder = "/docs/R&D <new>";
  ASSERT_TRUE((*store)->SaveSettings(s));
  EXPECT_EQ(slurp(tmp / "state.json"),
            "{\n  \"settings\": {\n    \"default_format\": \"docx\",\n"
            "    \"output_folder\": \"/docs/R\\u0026D \\u003cnew\\u003e\",\n    \"style\": "
            "\"default\"\n  }\n}");
  auto reopened = OpenStore(tmp.path());
  ASSERT_TRUE(reopened);
  EXPECT_EQ((*reopened)->Settings().OutputFolder, "/docs/R&D <new>");

  // The values are positional: format, output folder, style, action, watch folder, watch switch. A
  // member inserted among the first six would shift them, here and in the tables below.
  s = {"html", "out", "github", "copy", "/w", true};
  ASSERT_TRUE((*store)->SaveSettings(s));
  EXPECT_EQ(
      slurp(tmp / "state.json"),
      "{\n  \"settings\": {\n    \"default_format\": \"html\",\n    \"output_folder\": \"out\",\n"
      "    \"style\": \"github\",\n    \"export_action\": \"copy\",\n    \"watch_folder\": "
      "\"/w\",\n"
      "    \"watch_enabled\": true\n  }\n}");
}

// The document choices are written only when chosen, so a file from before them reads and
// writes back the same; a wrong type is refused like any other member's.
TEST(Store, DocumentChoicesRoundTripAndOlderFilesKeepWorking) {
  Settings chosen;
  chosen.PageNumbers = chosen.Toc = chosen.Highlight = chosen.EmbedPictures = true;
  chosen.ReferenceDoc = "/styles/house.docx";
  std::string text = encodeState(chosen);
  // Each key is looked for on its own, so the order of these members is left open.
  for (const char* key :
       {"\"page_numbers\": true", "\"toc\": true", "\"highlight\": true",
        "\"embed_pictures\": true", "\"reference_doc\": \"/styles/house.docx\""}) {
    EXPECT_NE(text.find(key), std::string::npos) << key;
  }
  auto back = decodeState(text);
  ASSERT_TRUE(back) << back.error().message();
  // Format and style are empty in chosen and still equal after the round trip, so encoding and
  // decoding add no defaults. That is the store's work.
  EXPECT_EQ(*back, chosen);

  auto older = decodeState(R"({"settings":{"style":"compact"}})");
  ASSERT_TRUE(older);
  EXPECT_FALSE(older->PageNumbers || older->Toc || older->Highlight || older->EmbedPictures);
  // A switch that is off leaves no member at all, not one that says false.
  EXPECT_EQ(encodeState(*older).find("toc"), std::string::npos);

  auto wrong = decodeState(R"({"settings":{"toc":"yes"}})");
  // The error names the member by its full path, settings.toc, together with both types.
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().message(),
            "json: cannot unmarshal string into settings.toc of type bool");
}

TEST(Store, SavingKeepsTheFilePermissionsAndLeavesNoTemporaryFile) {
  TempDir tmp;
  auto store = OpenStore(tmp.path());
  ASSERT_TRUE(store);
  ::chmod((tmp / "state.json").c_str(), 0640);
  // 0640 differs from the 0600 a new file gets, so a save that replaced the file without carrying
  // its mode over would show here.
  ASSERT_TRUE((*store)->SaveSettings(Settings{}));
  EXPECT_EQ(modeOf(tmp / "state.json"), 0640u);
  // One entry means that state.json is alone in the folder once the save has ended.
  int entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(tmp.path())) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST(Store, ReadingMatchesNamesWithoutCaseAndLaterDuplicatesWin) {
  // These cases go through decodeState and not a store, so members that the text leaves out stay
  // empty in want. In the duplicate case "style", "STYLE" and "style" are the same member and the
  // last value, "c", stands. A null counts as not given, so the result equals a fresh Settings.
  struct Case {
    const char* name;
    const char* json;
    Settings want;
  } cases[] = {
      {"case-insensitive",
       R"({"Settings":{"DEFAULT_FORMAT":"pdf","Style":"compact"}})",
       {"pdf", "", "compact", "", "", false}},
      {"later duplicate wins",
       R"({"settings":{"style":"a","STYLE":"b","style":"c"}})",
       {"", "", "c", "", "", false}},
      {"unknown members ignored",
       R"({"x":[1,{"y":2}],"settings":{"z":{"q":[true]},"watch_enabled":true}})",
       {"", "", "", "", "", true}},
      {"null leaves members empty", R"({"settings":{"style":null,"watch_enabled":null}})", {}},
      {"null settings", R"({"settings":null})", {}},
  };
  for (const Case& c : cases) {
    auto got = decodeState(c.json);
    ASSERT_TRUE(got) << c.name << ": " << got.error().message();
    EXPECT_EQ(*got, c.want) << c.name;
  }
}

TEST(Store, WrongTypesAndBadTextFailWithoutTouchingTheFile) {
  const char* bad[] = {
      R"({"settings":{"default_format":1}})",
      R"({"settings":{"watch_enabled":"yes"}})",
      R"({"settings":{"style":true}})",
      R"({"settings":"docx"})",
      R"([1,2])",
      R"({"settings":{)",
      "not json",
  };
  // Each text gets its own folder. The final comparison shows that a refused file is not
  // overwritten with defaults, which would cost the user the settings in it.
  for (const char* text : bad) {
    TempDir tmp;
    spit(tmp / "state.json", text);
    auto store = OpenStore(tmp.path());
    EXPECT_FALSE(store) << text;
    // EXPECT_FALSE does not end the test, so the error is read just when there is one.
    if (!store) {
      EXPECT_FALSE(store.error().message().empty());
    }
    EXPECT_EQ(slurp(tmp / "state.json"), text);
  }
}

// The parser's own message names no file; the user learns which file, where, and what to do.
TEST(Store, TextThatIsNotJsonIsReportedWithTheFileThePlaceAndTheFix) {
  // Columns count from 1 and name the byte where parsing stopped. In the first text the comma is
  // byte 27, so the brace after it gives column 28. In "not json" the n could still begin null and
  // the o at column 2 cannot. An empty text has no byte to name and gives column 0. The byte \xFF
  // is no valid UTF-8 and is reported at its own column, 24.
  struct Case {
    std::string text;
    std::string place;
  } cases[] = {
      {R"({"settings": {"style": "x",}})", "line 1, column 28"},
      {"{\n  \"settings\": {\n    \"style\": \"x\",\n  }\n}", "line 4, column 3"},
      {"not json", "line 1, column 2"},
      {"", "line 1, column 0"},
      {"{\"settings\":{}}\n\n x", "line 3, column 2"},
      {"{\"settings\":{\"style\":\"a\xFF\"}}", "line 1, column 24"},
  };
  for (const Case& c : cases) {
    TempDir tmp;
    spit(tmp / "state.json", c.text);
    auto store = OpenStore(tmp.path());
    ASSERT_FALSE(store) << c.text;
    EXPECT_EQ(store.error().message(),
              tmp / "state.json is not valid JSON (" + c.place + "); fix or remove it");
    EXPECT_EQ(slurp(tmp / "state.json"), c.text);
  }
}

// A state.json that is a FIFO (or a device) is refused at once instead of waiting for a writer.
TEST(Store, AStateFileThatIsNoRegularFileFailsWithoutWaiting) {
  TempDir tmp;
  // Nobody opens the other end, so a plain blocking open for reading would hang the test here.
  ASSERT_EQ(::mkfifo((tmp / "state.json").c_str(), 0600), 0);
  auto store = OpenStore(tmp.path());
  ASSERT_FALSE(store);
  EXPECT_EQ(store.error().message(), tmp / "state.json: not a regular file");
}

// A folder where state.json cannot be created: the store still opens, and the first save's
// error is handed out, or fails the opening for the commands.
TEST(Store, AFailedFirstSaveIsReported) {
  std::optional<Error> saveError;
  // The kernel lets nobody create files in /proc, not even root, so the failure does not depend on
  // who runs the test.
  auto store = OpenStore("/proc", &saveError);
  ASSERT_TRUE(store);
  ASSERT_TRUE(saveError);
  EXPECT_EQ(saveError->message(), "open /proc/state.json: no such file or directory");
  // The same failed save, with no place given for its error, now makes the opening itself fail.
  auto checked = OpenStoreChecked("/proc");
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().message(), "open /proc/state.json: no such file or directory");
}

TEST(Store, DefaultDirFollowsTheEnvironment) {
  // A null stands for an unset variable. TAVRIN_HOME is trimmed and used as it is, and one made of
  // spaces counts as unset; AppData and the home folder get a tavrin folder added below them.
  struct Case {
    const char* home;
    const char* appData;
    std::string want;
  } cases[] = {
      {"  /x/y  ", nullptr, "/x/y"},
      {"   ", "/appdata", "/appdata/tavrin"},
      {nullptr, nullptr, std::string(std::getenv("HOME")) + "/.local/share/tavrin"},
  };
  // Copied into a string, because the setenv calls below may invalidate the pointer that getenv
  // returned. It is put back at the end for later tests in the same process.
  std::string savedHome = std::getenv("TAVRIN_HOME") ? std::getenv("TAVRIN_HOME") : "";
  for (const Case& c : cases) {
    c.home ? setenv("TAVRIN_HOME", c.home, 1) : unsetenv("TAVRIN_HOME");
    c.appData ? setenv("AppData", c.appData, 1) : unsetenv("AppData");
    EXPECT_EQ(DefaultDir(), c.want);
  }
  unsetenv("AppData");
  savedHome.empty() ? unsetenv("TAVRIN_HOME") : setenv("TAVRIN_HOME", savedHome.c_str(), 1);
}

}  // namespace
}  // namespace tavrin::store

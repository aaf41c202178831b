// The settings as the user meets them: restored while Form1 loads, written at
// Exit, and a message whenever either goes wrong.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <QClipboard>
#include <QDir>
#include <QTest>
#include <fstream>
#include <sstream>

#include "casename.h"
#include "formfixture.h"
#include "settingsstore.h"

namespace {

// Plays the settings' life through the real form: a file is put on disk, createForm() loads it,
// the boxes, options and collected messages are checked, and a click on cmdExit writes the file
// again. The Settings fixture drops the form its base class sets up, so a test must place its
// files before it calls createForm(). Tables of cases cover damaged files, round trips and the
// choice between the user's file and the system's defaults. The last tests leave the form out and
// call SettingsStore directly, under changed environment variables and in a working folder of
// their own.
void writeFileAt(const std::filesystem::path& path, const std::string& content) {
    std::filesystem::create_directories(path.parent_path());
    // The stream is a temporary, so the file is flushed and closed when this statement ends,
    // before a form or store reads it. The string goes out by its length, so NUL bytes inside it
    // are written too.
    std::ofstream(path, std::ios::binary) << content;
}

// A file that is missing or empty gives "" alike, so comparing with a non-empty text also proves
// that the file exists.
std::string contentOf(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class Settings : public FormFixture {
protected:
    void SetUp() override {
        FormFixture::SetUp();
        // Whatever form the base set-up made is dropped here, so the test can lay out its files
        // first and have its own createForm() read them.
        form.reset();
    }

    void writeFile(const std::string& content) { writeFileAt(settingsPath, content); }
    std::string fileContent() { return contentOf(settingsPath); }
    void exitForm() { button("cmdExit")->click(); }
    // Gives the index from 0 to 3 of the first checked option. The -1 for none is the same number
    // the file holds for no port, so results compare directly with a file's first field.
    int checkedOption() {
        for (int i = 0; i < 4; ++i)
            if (option(i)->isChecked()) return i;
        return -1;
    }
    // The house code is asked of the rotation, not of txtHouseCode, because loading leaves that
    // box at its design text; the other three values are read from their boxes.
    void expectRestored(const QString& interval, const QString& house, const QString& start,
                        const QString& end) {
        EXPECT_EQ(box("txtInterval")->text(), interval);
        EXPECT_EQ(form->rotation().houseCode(), house);
        EXPECT_EQ(box("txtStart")->text(), start);
        EXPECT_EQ(box("txtEnd")->text(), end);
    }
    void expectDesignValues() {
        EXPECT_EQ(box("txtInterval")->text(), "5");
        // This holds after a successful load as well, since the box isn't filled from the file.
        // The interval, the units, the options and cmdStart are what show that nothing was
        // applied.
        EXPECT_EQ(box("txtHouseCode")->text(), "A");
        EXPECT_EQ(box("txtStart")->text(), "1");
        EXPECT_EQ(box("txtEnd")->text(), "2");
        EXPECT_EQ(checkedOption(), -1);
        EXPECT_FALSE(button("cmdStart")->isEnabled());
    }
};

TEST_F(Settings, ExampleFileRestoresEveryField) {
    writeFile("0,5,\"A\",1,2\r\n");
    createForm();
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(checkedOption(), 0);
    // The file counts options from 0 and the rotation counts ports from 1, so a first field of 0
    // becomes port 1.
    EXPECT_EQ(form->rotation().port(), 1);
    EXPECT_TRUE(button("cmdStart")->isEnabled());
    expectRestored("5", "A", "1", "2");
}

TEST_F(Settings, FirstFieldTwoSelectsTheThirdOptionWithoutAClick) {
    writeFile("2,5,\"A\",1,2\r\n");
    createForm();
    EXPECT_EQ(option(2)->text(), "Com Port &3");
    EXPECT_TRUE(option(2)->isChecked());
    // Nothing was clicked here, so the load itself has to enable cmdStart and set the port, as
    // choosing an option by hand would.
    EXPECT_TRUE(button("cmdStart")->isEnabled());
    EXPECT_EQ(form->rotation().port(), 3);
}

TEST_F(Settings, HouseCodeIsRestoredButTheBoxKeepsItsDesign) {
    writeFile("0,5,\"b\",1,2\r\n");
    createForm();
    // The lower-case letter arrives as it stands in the file; loading doesn't turn it into a
    // capital.
    EXPECT_EQ(form->rotation().houseCode(), "b");
    EXPECT_EQ(box("txtHouseCode")->text(), "A");
}

TEST_F(Settings, FirstRunShowsTheMissingFileOnceAndKeepsTheDesign) {
    createForm();
    // This is an ASSERT because the next check indexes messages[0], which must not be reached with
    // an empty list.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.startsWith("Error 2 has occured.\r\nNo such file or directory"))
        << messages[0].text.toStdString();
    expectDesignValues();
}

// Two of the five fields are there, and even the valid first one, 0, must not be applied: the
// checked option stays -1.
TEST_F(Settings, TruncatedFileAppliesNothingAndTheNextExitWritesAWholeOne) {
    writeFile("0,5\r\n");
    createForm();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Error 1001 has occured.\r\nInput past end of file");
    expectDesignValues();
    exitForm();
    // The empty house code comes from the rotation, which got none from the refused file. The "A"
    // standing in the box isn't what Exit writes.
    EXPECT_EQ(fileContent(), "-1,5,\"\",1,2\r\n");
}

TEST_F(Settings, NoPortIndexRestoresTheOtherFieldsSilently) {
    writeFile("-1,7,\"D\",3,4\r\n");
    createForm();
    // -1 is a regular value meaning that no port was chosen, so it gives no message and doesn't
    // keep the remaining four fields from being applied.
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(checkedOption(), -1);
    EXPECT_FALSE(button("cmdStart")->isEnabled());
    expectRestored("7", "D", "3", "4");
}

TEST_F(Settings, PortIndexWithoutAnOptionStopsTheLoadThere) {
    writeFile("7,9,\"D\",3,4\r\n");
    createForm();
    ASSERT_EQ(messages.size(), 1u);
    // 7 is a well-formed number, so the line itself can be read; the failure is that the form's
    // options end at index 3. The interval of 9 isn't shown either, so the index has to be dealt
    // with before the boxes are filled.
    EXPECT_EQ(messages[0].text, "Error 1005 has occured.\r\nThere is no port option with index 7");
    expectDesignValues();
}

struct DamagedCase {
    const char* name;
    // A std::string rather than a char pointer, because one case holds NUL bytes that would end a
    // C string early.
    std::string content;
};

// GoogleTest finds this overload by the argument's type and prints the case's name in its output
// instead of the bytes of the struct.
void PrintTo(const DamagedCase& row, std::ostream* os) { *os << row.name; }

// The binary case is split after \x7f because the E that follows is a hexadecimal digit and would
// be taken into the escape. Its length of 12 is given so that the string isn't cut at the first
// NUL.
const DamagedCase kDamaged[] = {
    {"BinaryBytes", std::string("\x7f"
                                "ELF\0\0\x01\x02,,,,",
                                12)},
    {"UnterminatedQuote", "0,5,\"A,1,2\r\n"},
    {"VeryLongLine", std::string(100000, '9')},
    {"IndexNotANumber", "one,5,\"A\",1,2\r\n"},
    {"Empty", ""},
};

class DamagedSettings : public Settings, public testing::WithParamInterface<DamagedCase> {};

TEST_P(DamagedSettings, GiveTheLoadMessageAndKeepTheDesign) {
    writeFile(GetParam().content);
    createForm();
    ASSERT_EQ(messages.size(), 1u);
    // The prefix takes in the numbers 1000 to 1009, since the cases fail for different reasons,
    // but not the "Error 2" of a missing file.
    EXPECT_TRUE(messages[0].text.startsWith("Error 100")) << messages[0].text.toStdString();
    expectDesignValues();
}

INSTANTIATE_TEST_SUITE_P(Files, DamagedSettings, testing::ValuesIn(kDamaged), CaseName());

TEST_F(Settings, LineFeedAndMissingLineEndReadLikeCrLf) {
    for (const char* content : {"1,6,\"E\",2,3\n", "1,6,\"E\",2,3"}) {
        writeFile(content);
        createForm();
        EXPECT_TRUE(messages.empty()) << content;
        EXPECT_EQ(checkedOption(), 1) << content;
        EXPECT_EQ(box("txtEnd")->text(), "3") << content;
        // The form goes before the next pass rewrites the file, so the second content is read by a
        // fresh form. The messages are not cleared between passes, so one from the first would
        // still fail the second.
        form.reset();
    }
}

struct RoundTripCase {
    const char* name;
    int option;  // -1: none chosen
    const char* interval;
    const char* house;
    // Whether Begin, one switch-off and Stop run before Exit. Begin is what hands the house box's
    // text to the rotation, so the cases without it expect an empty house code in the file.
    bool sendOnce;
    const char* start;
    const char* end;
    // The whole content of the file after Exit, line end included.
    const char* written;
    const char* restored;  // seconds, starting and ending unit as the boxes show them
};

void PrintTo(const RoundTripCase& row, std::ostream* os) { *os << row.name; }

// Text in a number box is written as the number it starts with: "3x" becomes 3 and "abc" becomes
// 0, and the next start then shows 0. A house code that was sent is written as a capital, so "c"
// comes back as "C".
const RoundTripCase kRoundTrips[] = {
    {"Port1", 0, "5", "A", true, "1", "2", "0,5,\"A\",1,2\r\n", "5,1,2"},
    {"Port2", 1, "5", "A", true, "1", "2", "1,5,\"A\",1,2\r\n", "5,1,2"},
    {"Port3", 2, "5", "A", true, "1", "2", "2,5,\"A\",1,2\r\n", "5,1,2"},
    {"Port4", 3, "5", "A", true, "1", "2", "3,5,\"A\",1,2\r\n", "5,1,2"},
    {"NoPort", -1, "5", "A", false, "1", "2", "-1,5,\"\",1,2\r\n", "5,1,2"},
    {"FractionalSeconds", 0, "2.5", "A", true, "1", "2", "0,2.5,\"A\",1,2\r\n", "2.5,1,2"},
    {"SecondsNotANumber", -1, "abc", "A", false, "1", "2", "-1,0,\"\",1,2\r\n", "0,1,2"},
    {"UnitWithLetters", -1, "5", "A", false, "3x", "4", "-1,5,\"\",3,4\r\n", "5,3,4"},
    {"LowerCaseHouseSent", 0, "5", "c", true, "1", "2", "0,5,\"C\",1,2\r\n", "5,1,2"},
};

class SettingsRoundTrip : public Settings, public testing::WithParamInterface<RoundTripCase> {};

TEST_P(SettingsRoundTrip, ExitWritesTheRecordAndTheNextStartRestoresIt) {
    const RoundTripCase& c = GetParam();
    // Starting from an empty house code shows where a written one comes from: it must have passed
    // through Begin. Having a file at all also avoids the message of a first run.
    writeFile("-1,5,\"\",1,2\r\n");
    createForm();
    fill(c.interval, c.house, c.start, c.end);
    if (c.option >= 0) choosePort(c.option);
    if (c.sendOnce) {
        begin();
        switchOff();
        button("cmdStop")->click();
    }
    exitForm();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(fileContent(), c.written);

    form.reset();
    // Cleared after the old form is gone, so whatever is in the list below comes from the second
    // load.
    messages.clear();
    createForm();
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(checkedOption(), c.option);
    EXPECT_EQ(
        box("txtInterval")->text() + "," + box("txtStart")->text() + "," + box("txtEnd")->text(),
        c.restored);
}

INSTANTIATE_TEST_SUITE_P(Fields, SettingsRoundTrip, testing::ValuesIn(kRoundTrips), CaseName());

TEST_F(Settings, HouseCodeNeverSentIsWrittenBackAsRead) {
    writeFile("0,5,\"b\",1,2\r\n");
    createForm();
    exitForm();
    // Without a Begin the code stays "b", whereas the round trip that sends "c" writes "C": the
    // capital comes with Begin, not with saving.
    EXPECT_EQ(fileContent(), "0,5,\"b\",1,2\r\n");
}

TEST_F(Settings, ExitCreatesTheConfigurationFolder) {
    createForm();
    // Checked before Exit so that the folder found afterwards is known to be made by saving and
    // not by loading.
    ASSERT_FALSE(std::filesystem::exists(settingsPath.parent_path()));
    exitForm();
    EXPECT_EQ(fileContent(), "-1,5,\"\",1,2\r\n");
    // Nothing but the file itself is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(settingsPath.parent_path()),
                            std::filesystem::directory_iterator()),
              1);
}

TEST_F(Settings, FailedSaveIsReportedLeavesTheOldFileAndStillExits) {
    writeFile("0,5,\"A\",1,2\r\n");
    createForm();
    // The new interval makes the two outcomes differ: had the save gone through, the file would
    // hold 9 instead of 5.
    box("txtInterval")->setText("9");
    // A file size limit of zero makes every write fail, even for root.
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    // Only the soft limit is lowered. The hard limit keeps its value, so the process may raise the
    // soft one again without special rights.
    rlimit none = saved;
    none.rlim_cur = 0;
    // By default SIGXFSZ ends the process. Ignored, it lets the write fail with EFBIG instead,
    // whose text is the "File too large" expected below.
    const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &none);
    exitForm();
    // Put back before the first check: a failing ASSERT leaves the test at once, and the limit
    // would then stay at zero for whatever runs next.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);

    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.startsWith("Error 1006 has occured.\r\nFile too large"))
        << messages[0].text.toStdString();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(fileContent(), "0,5,\"A\",1,2\r\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(settingsPath.parent_path()),
                            std::filesystem::directory_iterator()),
              1);
}

TEST_F(Settings, FolderThatCannotBeCreatedIsReported) {
    std::filesystem::create_directories(configFolder);
    // A regular file takes the name that the settings folder needs, so creating the folder has to
    // fail.
    std::ofstream(configFolder / "rotavue") << "a file where the folder should be";
    createForm();
    // Anything the load had to say about this layout is dropped; the count below is for Exit
    // alone.
    messages.clear();
    exitForm();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.startsWith("Error 1006 has occured.\r\nCannot create the folder"))
        << messages[0].text.toStdString();
    EXPECT_FALSE(form->isVisible());
}

TEST_F(Settings, PastedHouseCodeWithALineEndIsRefusedAndTheFileStaysReadable) {
    writeFile("-1,5,\"A\",1,2\r\n");
    createForm();
    choosePort(1);
    fill("7", "A", "3", "4");
    QLineEdit* house = box("txtHouseCode");
    QApplication::clipboard()->setText(QStringLiteral("B\n"));
    house->setFocus();
    house->selectAll();
    // The text goes in through a real paste, the way a line feed could reach the box. The
    // selection made before it means that the "A" from fill() is replaced, not extended.
    QTest::keyClick(house, Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(house->text(), "B\n") << "the paste did not keep the line feed";
    begin();
    ASSERT_EQ(messages.size(), 1u);
    // Begin refuses the code but has stored it already, so Exit still writes it. The line feed
    // must be dropped on the way to the file, or it would split the record; the second form
    // therefore reads plain "B".
    EXPECT_EQ(messages[0].text, "The House Code must be one letter from A to P.");
    EXPECT_TRUE(port.calls().empty()) << "the port was touched";
    EXPECT_FALSE(timersArmed());
    exitForm();
    EXPECT_FALSE(form->isVisible());

    form.reset();
    messages.clear();
    createForm();
    // The text after << is evaluated only when the check fails, so messages[0] isn't touched while
    // the list is empty.
    EXPECT_TRUE(messages.empty()) << messages[0].text.toStdString();
    EXPECT_EQ(checkedOption(), 1);
    expectRestored("7", "B", "3", "4");
}

TEST_F(Settings, ShippedDefaultsAreTheDesignWithNoPortChosen) {
    // The file as it is installed to /etc/xdg/rotavue.
    const auto shipped = std::filesystem::path(__FILE__).parent_path() / "../../data/stngs.dat";
    // contentOf() gives "" for a file it can't open, so this fails as well if the shipped file
    // isn't at that path.
    EXPECT_EQ(contentOf(shipped), "-1,5,\"A\",1,2\r\n");
    writeFileAt(defaultsPath, contentOf(shipped));
    createForm();
    EXPECT_TRUE(messages.empty());
    expectDesignValues();
    // The box shows "A" with or without a file, so the rotation is asked: after a load that found
    // nothing it would have no house code.
    EXPECT_EQ(form->rotation().houseCode(), "A");
}

struct LookupCase {
    const char* name;
    const char* user;      // the user's file; nullptr: none
    const char* defaults;  // the system's; nullptr: none
    int option;
    const char* restored;  // seconds, house code, starting and ending unit
};

void PrintTo(const LookupCase& row, std::ostream* os) { *os << row.name; }

// Where both files exist they differ in all five fields, so a record mixed from the two would be
// noticed.
const LookupCase kLookups[] = {
    {"DefaultsWhileTheUserHasNone", nullptr, "1,9,\"C\",3,4\r\n", 1, "9,C,3,4"},
    {"UsersFileOverTheDefaults", "2,6,\"D\",5,6\r\n", "1,9,\"C\",3,4\r\n", 2, "6,D,5,6"},
    {"UsersFileWithoutDefaults", "3,7,\"E\",1,8\r\n", nullptr, 3, "7,E,1,8"},
};

class SettingsLookup : public Settings, public testing::WithParamInterface<LookupCase> {};

TEST_P(SettingsLookup, ReadsTheUsersFileElseTheSystemDefaults) {
    const LookupCase& c = GetParam();
    if (c.user) writeFile(c.user);
    if (c.defaults) writeFileAt(defaultsPath, c.defaults);
    createForm();
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(checkedOption(), c.option);
    EXPECT_EQ(box("txtInterval")->text() + "," + form->rotation().houseCode() + "," +
                  box("txtStart")->text() + "," + box("txtEnd")->text(),
              c.restored);
}

INSTANTIATE_TEST_SUITE_P(Files, SettingsLookup, testing::ValuesIn(kLookups), CaseName());

TEST_F(Settings, ExitWritesTheUsersFileAndLeavesTheDefaultsAlone) {
    writeFileAt(defaultsPath, "1,9,\"C\",3,4\r\n");
    createForm();
    box("txtInterval")->setText("11");
    exitForm();
    // Only the interval was edited; the index 1, the "C" and the units 3 and 4 come from the
    // defaults and are now the user's own copy.
    EXPECT_EQ(fileContent(), "1,11,\"C\",3,4\r\n");
    EXPECT_EQ(contentOf(defaultsPath), "1,9,\"C\",3,4\r\n");
}

TEST_F(Settings, FirstSystemFolderWithAFileIsRead) {
    const auto second = systemFolder / "second";
    writeFileAt(second / "rotavue" / "stngs.dat", "3,8,\"E\",1,1\r\n");
    // A relative entry is not a folder the XDG rules know, whatever lies there
    // from where the program was started.
    const QString started = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(systemFolder.string())));
    writeFileAt(systemFolder / "relative" / "rotavue" / "stngs.dat", "0,1,\"F\",1,1\r\n");
    // The relative entry stands first, so its index 0 and house "F" would win if it were accepted.
    // The entry "first" has no settings file, which leaves "second" with index 3 and house "E".
    const std::string dirs =
        "relative:" + (systemFolder / "first").string() + ":" + second.string();
    ScopedEnvironment searched("XDG_CONFIG_DIRS", dirs.c_str());
    createForm();
    QDir::setCurrent(started);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(checkedOption(), 3);
    expectRestored("8", "E", "1", "1");
}

TEST_F(Settings, ExitWithoutAFolderForTheUsersFileIsReported) {
    ScopedEnvironment home("HOME", nullptr);
    ScopedEnvironment xdg("XDG_CONFIG_HOME", nullptr);
    createForm();
    messages.clear();
    exitForm();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text,
              "Error 1007 has occured.\r\nNeither XDG_CONFIG_HOME nor HOME names a folder for the "
              "settings");
    EXPECT_FALSE(form->isVisible());
}

// The store on its own, in a folder of the test's own that is also the
// working folder, so that a relative path taken as a folder would land there.
class SettingsStoreTest : public testing::Test {
protected:
    std::filesystem::path folder;
    QString started;

    void SetUp() override {
        std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        // A parameterised test's name has the form Test/Case, and the slash would make a nested
        // folder of it.
        for (char& c : name)
            if (c == '/') c = '-';
        folder = std::filesystem::path(testing::TempDir()) / ("store-" + name);
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        started = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(folder.string())));
    }
    void TearDown() override {
        // The working folder is left before it is deleted, so that later tests don't run from a
        // folder that no longer exists.
        QDir::setCurrent(started);
        std::filesystem::remove_all(folder);
    }
    // Lists regular files at any depth, by their paths relative to the folder. A leftover
    // temporary file or one written to a relative path shows up here, while empty folders don't
    // count.
    std::vector<std::filesystem::path> filesBelow() {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
            if (entry.is_regular_file()) files.push_back(entry.path().lexically_relative(folder));
        return files;
    }
};

struct UserFolderCase {
    const char* name;
    const char* configHome;  // XDG_CONFIG_HOME; nullptr: unset; "@" stands for the test's folder
    const char* home;        // HOME, likewise
    const char* written;     // where the file goes below the test's folder; nullptr: nowhere
};

void PrintTo(const UserFolderCase& row, std::ostream* os) { *os << row.name; }

// An empty or relative XDG_CONFIG_HOME counts as unset and HOME is tried next. HOME must itself be
// absolute: "home" would be a usable path from this working folder, yet it has to be refused.
const UserFolderCase kUserFolders[] = {
    {"ConfigHome", "@/xdg", "@/home", "xdg/rotavue/stngs.dat"},
    {"ConfigHomeWithoutHome", "@/xdg", nullptr, "xdg/rotavue/stngs.dat"},
    {"HomeWhenConfigHomeIsUnset", nullptr, "@/home", "home/.config/rotavue/stngs.dat"},
    {"HomeWhenConfigHomeIsEmpty", "", "@/home", "home/.config/rotavue/stngs.dat"},
    {"HomeWhenConfigHomeIsRelative", "xdg", "@/home", "home/.config/rotavue/stngs.dat"},
    {"NoHome", nullptr, nullptr, nullptr},
    {"EmptyHome", nullptr, "", nullptr},
    {"RelativeConfigHomeAndNoHome", "xdg", nullptr, nullptr},
    {"RelativeHome", nullptr, "home", nullptr},
};

class UsersSettingsFolder : public SettingsStoreTest,
                            public testing::WithParamInterface<UserFolderCase> {
protected:
    // Replaces a leading '@' alone, so "@/xdg" becomes an absolute path while "" and "xdg" pass
    // unchanged. The value must not be null; the callers test that first.
    std::string expand(const char* value) {
        std::string text = value;
        if (text.starts_with('@')) text.replace(0, 1, folder.string());
        return text;
    }
};

TEST_P(UsersSettingsFolder, TakesTheFileOrRefusesWithoutGuessing) {
    const UserFolderCase& c = GetParam();
    const std::string configHome = c.configHome ? expand(c.configHome) : "";
    const std::string home = c.home ? expand(c.home) : "";
    // An unset variable and an empty one are separate cases, so null is passed on as null and not
    // as the "" that configHome holds then.
    ScopedEnvironment xdg("XDG_CONFIG_HOME", c.configHome ? configHome.c_str() : nullptr);
    ScopedEnvironment homeVariable("HOME", c.home ? home.c_str() : nullptr);
    const SettingsStore store;
    if (c.written) {
        store.save({1, 5, "A", 1, 2});
        EXPECT_EQ(filesBelow(), std::vector<std::filesystem::path>{c.written});
        // Saved as port 1 and read back as index 0, which shows that loading looks in the same
        // place as saving.
        EXPECT_EQ(store.load().portIndex, 0);
    } else {
        try {
            store.save({1, 5, "A", 1, 2});
            FAIL() << "saved";
        } catch (const SettingsError& e) {
            EXPECT_EQ(e.number(), SettingsError::kNoUserFolder);
        }
        // The folder is also the working folder, so this catches a file written to a relative path
        // despite the refusal.
        EXPECT_TRUE(filesBelow().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Environments, UsersSettingsFolder, testing::ValuesIn(kUserFolders),
                         CaseName());

TEST_F(SettingsStoreTest, NewFileFollowsTheUmask) {
    const std::filesystem::path file = folder / "rotavue" / "stngs.dat";
    const SettingsStore store(QString::fromStdString(file.string()));
    // The expected modes are 0666 without the bits of the mask: 022 leaves 0644 and 077 leaves
    // 0600.
    for (const auto& [mask, mode] : {std::pair{022, 0644}, std::pair{077, 0600}}) {
        // The file has to be created anew in both passes, or the second would find one that
        // already has a mode. On the first pass there is nothing to remove, which isn't an error.
        std::filesystem::remove(file);
        const mode_t saved = ::umask(static_cast<mode_t>(mask));
        store.save({1, 5, "A", 1, 2});
        ::umask(saved);
        EXPECT_EQ(std::filesystem::status(file).permissions(),
                  static_cast<std::filesystem::perms>(mode))
            << std::oct << mask;
    }
}

TEST_F(SettingsStoreTest, GivenFileIsTheOnlyOneReadAndWritten) {
    ScopedEnvironment xdg("XDG_CONFIG_HOME", (folder / "xdg").c_str());
    ScopedEnvironment home("HOME", (folder / "home").c_str());
    // A valid file in the user's folder is the bait: falling back to it would make load() succeed
    // where ENOENT is expected.
    writeFileAt(folder / "xdg" / "rotavue" / "stngs.dat", "0,5,\"A\",1,2\r\n");
    const std::filesystem::path given = folder / "given" / "stngs.dat";
    const SettingsStore store(QString::fromStdString(given.string()));
    try {
        store.load();
        FAIL() << "read the user's file instead";
    } catch (const SettingsError& e) {
        EXPECT_EQ(e.number(), ENOENT);
        EXPECT_EQ(e.what(), "No such file or directory: " + given.string());
    }
    store.save({3, 5, "A", 1, 2});
    EXPECT_EQ(contentOf(given), "2,5,\"A\",1,2\r\n");
    EXPECT_EQ(store.load().portIndex, 2);
    EXPECT_EQ(contentOf(folder / "xdg" / "rotavue" / "stngs.dat"), "0,5,\"A\",1,2\r\n");
}

}  // namespace

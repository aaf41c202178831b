// The settings as the user meets them: restored while Form1 loads, written at
// Exit, and a message whenever either goes wrong.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <QDir>
#include <fstream>
#include <sstream>

#include "casename.h"
#include "formfixture.h"

namespace {

class Settings : public FormFixture {
protected:
    void SetUp() override {
        FormFixture::SetUp();
        form.reset();
    }

    void writeFile(const std::string& content) {
        std::filesystem::create_directories(settingsPath.parent_path());
        std::ofstream(settingsPath, std::ios::binary) << content;
    }
    std::string fileContent() {
        std::ifstream in(settingsPath, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    void exitForm() { button("cmdExit")->click(); }
    int checkedOption() {
        for (int i = 0; i < 4; ++i)
            if (option(i)->isChecked()) return i;
        return -1;
    }
    void expectRestored(const QString& interval, const QString& house, const QString& start,
                        const QString& end) {
        EXPECT_EQ(box("txtInterval")->text(), interval);
        EXPECT_EQ(form->rotation().houseCode(), house);
        EXPECT_EQ(box("txtStart")->text(), start);
        EXPECT_EQ(box("txtEnd")->text(), end);
    }
    void expectDesignValues() {
        EXPECT_EQ(box("txtInterval")->text(), "5");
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
    EXPECT_EQ(form->rotation().port(), 1);
    EXPECT_TRUE(button("cmdStart")->isEnabled());
    expectRestored("5", "A", "1", "2");
}

TEST_F(Settings, FirstFieldTwoSelectsTheThirdOptionWithoutAClick) {
    writeFile("2,5,\"A\",1,2\r\n");
    createForm();
    EXPECT_EQ(option(2)->text(), "Com Port &3");
    EXPECT_TRUE(option(2)->isChecked());
    EXPECT_TRUE(button("cmdStart")->isEnabled());
    EXPECT_EQ(form->rotation().port(), 3);
}

TEST_F(Settings, HouseCodeIsRestoredButTheBoxKeepsItsDesign) {
    writeFile("0,5,\"b\",1,2\r\n");
    createForm();
    EXPECT_EQ(form->rotation().houseCode(), "b");
    EXPECT_EQ(box("txtHouseCode")->text(), "A");
}

TEST_F(Settings, FirstRunShowsTheMissingFileOnceAndKeepsTheDesign) {
    createForm();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.startsWith("Error 2 has occured.\r\nNo such file or directory"))
        << messages[0].text.toStdString();
    expectDesignValues();
}

TEST_F(Settings, TruncatedFileAppliesNothingAndTheNextExitWritesAWholeOne) {
    writeFile("0,5\r\n");
    createForm();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Error 1001 has occured.\r\nInput past end of file");
    expectDesignValues();
    exitForm();
    EXPECT_EQ(fileContent(), "-1,5,\"\",1,2\r\n");
}

TEST_F(Settings, NoPortIndexRestoresTheOtherFieldsSilently) {
    writeFile("-1,7,\"D\",3,4\r\n");
    createForm();
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(checkedOption(), -1);
    EXPECT_FALSE(button("cmdStart")->isEnabled());
    expectRestored("7", "D", "3", "4");
}

TEST_F(Settings, PortIndexWithoutAnOptionStopsTheLoadThere) {
    writeFile("7,9,\"D\",3,4\r\n");
    createForm();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Error 1005 has occured.\r\nThere is no port option with index 7");
    expectDesignValues();
}

struct DamagedCase {
    const char* name;
    std::string content;
};

void PrintTo(const DamagedCase& row, std::ostream* os) { *os << row.name; }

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
        form.reset();
    }
}

struct RoundTripCase {
    const char* name;
    int option;  // -1: none chosen
    const char* interval;
    const char* house;
    bool sendOnce;
    const char* start;
    const char* end;
    const char* written;
    const char* restored;  // seconds, starting and ending unit as the boxes show them
};

void PrintTo(const RoundTripCase& row, std::ostream* os) { *os << row.name; }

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
    writeFile("-1,5,\"\",1,2\r\n");
    createForm();
    fill(c.interval, c.house, c.start, c.end);
    if (c.option >= 0) choosePort(c.option);
    if (c.sendOnce) {
        begin();
        form->rotation().switchOffTick();
        button("cmdStop")->click();
    }
    exitForm();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(fileContent(), c.written);

    form.reset();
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
    EXPECT_EQ(fileContent(), "0,5,\"b\",1,2\r\n");
}

TEST_F(Settings, ExitCreatesTheConfigurationFolder) {
    createForm();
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
    box("txtInterval")->setText("9");
    // A file size limit of zero makes every write fail, even for root.
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit none = saved;
    none.rlim_cur = 0;
    const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &none);
    exitForm();
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);

    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.startsWith("Error 27 has occured.\r\nFile too large"))
        << messages[0].text.toStdString();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(fileContent(), "0,5,\"A\",1,2\r\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(settingsPath.parent_path()),
                            std::filesystem::directory_iterator()),
              1);
}

TEST_F(Settings, FolderThatCannotBeCreatedIsReported) {
    std::filesystem::create_directories(configFolder);
    std::ofstream(configFolder / "rotavue") << "a file where the folder should be";
    createForm();
    messages.clear();
    exitForm();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.startsWith("Error ")) << messages[0].text.toStdString();
    EXPECT_FALSE(form->isVisible());
}

}  // namespace

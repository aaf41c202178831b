// The manual pages quote log lines, refusals and answers as the programs print
// them; a wording changed in the code and not on the page (or the reverse)
// fails here, naming the page's line.

#include <gtest/gtest.h>
#include <netdb.h>

#include <cstring>

#include "quotedtext.h"

namespace {

const std::filesystem::path kSource = ROTAVUE_SOURCE_DIR;

// Every folder whose code a user's program runs; tests and benchmarks print
// nothing a user reads.
const char* const kProgramFolders[] = {"app",  "cli",      "common",      "ctl",        "dbus",
                                       "mqtt", "rotation", "service",     "settings",   "tools",
                                       "x10",  "wire",     "unixsignals", "transmitter"};

docs::PrintedTexts programTexts() {
    docs::PrintedTexts texts;
    for (const char* folder : kProgramFolders)
        for (std::string& text : docs::printableTexts(kSource / folder)) texts.add(std::move(text));
    // What the system and the libraries say of a failure, which the programs
    // pass on.
    for (int number = 1; number < 134; ++number) texts.addValue(std::strerror(number));
    for (const int code : {EAI_AGAIN, EAI_BADFLAGS, EAI_FAIL, EAI_FAMILY, EAI_MEMORY, EAI_NONAME,
                           EAI_SERVICE, EAI_SOCKTYPE, EAI_SYSTEM, EAI_OVERFLOW})
        texts.addValue(gai_strerror(code));
    for (const char* reason : {"Not authorized", "certificate verify failed"})
        texts.addValue(reason);
    return texts;
}

TEST(QuotedText, AValueOfTheCodeNeverStandsInForWords) {
    const struct {
        const char* pattern;
        const char* quote;
        bool held;
    } cases[] = {
        {"still waiting for *: *", "still waiting for *: *", true},
        {"start: house *, units * to *", "start: house *, units 1 to 3", true},
        {"mqtt: connected to *:*", "connected to *", true},
        {"failure: *", "failure: *: *", true},
        {"rotavued is stopping", "rotavued is stopped", false},
        {"still waiting for *: *", "waiting for * to return", false},
        {"still waiting for *: *", "still waiting for *: No such file", false},
        {"The rotation is not running.", "The rotation is not paused.", false},
        {"line one\x03line two", "one line", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(docs::holds(c.pattern, c.quote), c.held) << c.pattern << " / " << c.quote;
}

// A line the programs put together from their texts and values passes; a
// wording they do not have fails, also where a value could hold it.
TEST(QuotedText, ALineIsWholeTextsWithValuesBetween) {
    docs::PrintedTexts texts;
    for (const char* text : {"running", "paused", " on", " next", " in * s", "failure: *",
                             "still waiting for *: *", "rotavued is stopping"})
        texts.add(text);
    texts.addValue("Input/output error");
    const struct {
        const char* quote;
        bool printed;
    } cases[] = {
        {"running: A2 on, A3 next in 4 s", true},
        {"paused: A1 on", true},
        {"failure: /dev/ttyUSB0: Input/output error", true},
        {"still waiting for *: *", true},
        {"rotavued is stopping", true},
        {"rotavued is stopped", false},
        {"rotavued is running", false},
        {"runningpaused", false},
        {"waiting for * to return", false},
        {"A2 off", false},
        {"failure: /dev/ttyUSB0: Input/output error (again)", false},
    };
    for (const auto& c : cases) EXPECT_EQ(texts.canPrint(c.quote), c.printed) << c.quote;
}

TEST(ManualPages, QuoteOnlyWhatTheProgramsPrint) {
    const docs::PrintedTexts texts = programTexts();
    ASSERT_GT(texts.size(), 500u) << "the program folders were not found under " << kSource;
    int quotes = 0;
    for (const char* page :
         {"rotavued.1.in", "rotavuectl.1.in", "rotavue.1.in", "tolvar-send.1.in"}) {
        for (const docs::Quote& quote : docs::roffQuotes(kSource / "data" / page)) {
            ++quotes;
            EXPECT_FALSE(quote.text.empty()) << quote.where;
            if (quote.text.empty()) continue;
            EXPECT_TRUE(texts.canPrint(quote.text))
                << quote.where << ": \"" << quote.text << "\" is printed by no program";
        }
    }
    EXPECT_GT(quotes, 20);
}

}  // namespace

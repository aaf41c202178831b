#pragma once

// What the manual pages quote and what the programs can print, both reduced to
// text with '*' wherever a value goes, so that one can be held against the other.

#include <filesystem>
#include <string>
#include <vector>

namespace docs {

constexpr char kAny = '*';

struct Quote {
    std::string text;   // the quote, a placeholder (\fIname\fR, "...") as kAny
    std::string where;  // file:line
};

// Every double-quoted text in the running text of a roff page. A quote must
// open and close within one paragraph of text lines; one that does not is
// returned with an empty text, so that the page can be fixed.
std::vector<Quote> roffQuotes(const std::filesystem::path& page);

// The texts the C and C++ files under `folder` can print: each string literal
// on its own and the literals of one statement in order, a %1 or {} and the
// code between two literals as kAny. Adjacent literals are joined.
std::vector<std::string> printableTexts(const std::filesystem::path& folder);

enum class Anchor { None, Start, End, Both };

// Whether some text `pattern` stands for holds a text `quote` stands for: at
// its start, its end, both (the whole text) or anywhere. kAny in the quote
// matches any run of characters, in the pattern any run without letters.
bool holds(const std::string& pattern, const std::string& quote, Anchor anchor = Anchor::None);

// The texts programs print, and whether a quote is one of them or a line they
// put together from them: pieces that are whole texts (the first may be the
// end of one, the last the start of one) with values and punctuation between.
class PrintedTexts {
public:
    // A text of the programs, kAny where a value goes.
    void add(std::string text);
    // A text a quote may hold as a value: what the system or a library says.
    // Unit codes (A12), UTC times and paths are values too.
    void addValue(std::string text);
    bool canPrint(const std::string& quote) const;
    std::size_t size() const { return m_texts.size(); }

private:
    std::string valuesAsAny(const std::string& quote) const;
    bool piecePrinted(const std::string& piece, Anchor anchor) const;

    std::vector<std::string> m_texts;
    std::vector<std::string> m_values;
};

}  // namespace docs

#include "quotedtext.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <regex>
#include <sstream>
#include <utility>

namespace docs {
namespace {

// The cast is needed because isalpha is undefined for negative char values. In the default C
// locale the bytes of a UTF-8 dash are no letters, so they count as punctuation.
bool isLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

int letterCount(const std::string& text) {
    return static_cast<int>(std::count_if(text.begin(), text.end(), isLetter));
}

// A line break inside a literal: no quote reaches across it.
constexpr char kBreak = '\x03';
// A double quote that roff prints (\(dq) rather than one that opens a quote.
constexpr char kPrintedQuote = '\x02';

// Values that touch become one kAny: "%1%2" leaves a single gap.
void appendAny(std::string& out) {
    if (out.empty() || out.back() != kAny) out += kAny;
}

// Running roff text as printed, italics (the values) as kAny.
std::string plainRoff(const std::string& line) {
    std::string out;
    // The font state starts afresh with each input line. "\fIport\fR" gives one kAny, put in when
    // the italics begin, and the word itself is dropped.
    bool italic = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\\' && i + 1 < line.size()) {
            const char e = line[++i];
            if (e == 'f' && i + 1 < line.size()) {
                italic = line[++i] == 'I';
                if (italic) appendAny(out);
            } else if (e == '(' && i + 2 < line.size()) {
                const std::string name = line.substr(i + 1, 2);
                // The two-letter name is skipped in italics as well, or its letters would be read
                // as text. A name not listed below prints nothing.
                i += 2;
                if (!italic)
                    out += name == "dq"   ? std::string(1, kPrintedQuote)
                           : name == "aq" ? "'"
                           : name == "em" ? "\u2014"
                           : name == "en" ? "\u2013"
                                          : "";
            } else if (!italic) {
                if (e == '-') out += '-';
                if (e == ' ' || e == '~') out += ' ';
                if (e == 'e') out += '\\';
            }
            continue;
        }
        if (italic) continue;
        if (line.compare(i, 3, "...") == 0) {
            appendAny(out);
            i += 2;
        } else if (line.compare(i, 3, "\u2026") == 0) {
            appendAny(out);
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// Quotes are paired from left to right. An empty text in the result means an unclosed quote and
// nothing else, because a closed but empty pair is left out below; the manual page test relies on
// this to report it.
void quotesOf(const std::string& paragraph, const std::string& where, std::vector<Quote>& out) {
    for (std::size_t open = paragraph.find('"'); open != std::string::npos;) {
        const std::size_t close = paragraph.find('"', open + 1);
        if (close == std::string::npos) {
            out.push_back({"", where + ": a quote that does not close in its paragraph"});
            return;
        }
        std::string text = paragraph.substr(open + 1, close - open - 1);
        // Printed quotes get their real character back only now, after the cutting, so they could
        // not be taken for the end of the quote.
        for (char& c : text)
            if (c == kPrintedQuote) c = '"';
        if (!text.empty()) out.push_back({std::move(text), where});
        open = paragraph.find('"', close + 1);
    }
}

// %1, %L1, {}, %s, %d: where a value goes. "%%" is a percent sign.
std::size_t placeholderLength(const std::string& s, std::size_t i) {
    // Returns the length of the placeholder at `i`, or 0 if there is none: "{}" gives 2, "%L12"
    // gives 4 and "%ld" gives 3. For "%%" it gives 0, which leaves that pair to printable.
    if (s.compare(i, 2, "{}") == 0) return 2;
    if (s[i] != '%' || i + 1 >= s.size()) return 0;
    std::size_t j = i + 1;
    if (s[j] == 'L') ++j;
    if (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) {
        while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
        return j - i;
    }
    // Starts again behind the percent sign, as an L without digits after it was no Qt placeholder.
    j = i + 1;
    while (j < s.size() && (s[j] == 'l' || s[j] == 'z')) ++j;
    if (j < s.size() && std::string("sdiucxfg").find(s[j]) != std::string::npos) return j + 1 - i;
    return 0;
}

// Turns a literal into a pattern: "still waiting for %1: %2" becomes "still waiting for *: *",
// with * for kAny.
std::string printable(const std::string& literal) {
    std::string out;
    for (std::size_t i = 0; i < literal.size(); ++i) {
        if (const std::size_t length = placeholderLength(literal, i)) {
            appendAny(out);
            i += length - 1;
        } else if (literal.compare(i, 2, "%%") == 0) {
            out += '%';
            ++i;
        } else {
            out += literal[i] == '\n' ? kBreak : literal[i];
        }
    }
    return out;
}

// The body of a literal starting at `i` (at its opening quote), unescaped;
// `i` ends after the closing quote.
std::string readLiteral(const std::string& code, std::size_t& i) {
    std::string out;
    // An escaped character is taken together with its backslash, so \" does not end the literal.
    // If no closing quote comes, `i` ends beyond the code and the scan in textsOf stops.
    for (++i; i < code.size() && code[i] != '"'; ++i) {
        if (code[i] != '\\' || i + 1 >= code.size()) {
            out += code[i];
            continue;
        }
        const char e = code[++i];
        out += e == 'n' ? '\n' : e == 't' ? '\t' : e;
    }
    ++i;
    return out;
}

std::string readRaw(const std::string& code, std::size_t& i) {
    // At R"delim( ... )delim"
    const std::size_t paren = code.find('(', i);
    // For R"x(a)x" the delimiter is the x between the quote and the parenthesis, so the end to
    // look for is )x" and a bare )" inside the body does not close it.
    const std::string end =
        paren == std::string::npos ? ")\"" : ")" + code.substr(i + 2, paren - i - 2) + "\"";
    const std::size_t close = paren == std::string::npos ? paren : code.find(end, paren);
    if (close == std::string::npos) {
        // With no end found, the rest of the code is skipped.
        i = code.size();
        return {};
    }
    std::string out = code.substr(paren + 1, close - paren - 1);
    i = close + end.size();
    return out;
}

// Gathers the literals of one statement. For "in " << n << " s" it hands on "in ", " s" and the
// joined "in * s", so a line streamed in parts can be matched whole. It writes to the caller's
// vector, which must outlive it.
class Statements {
public:
    explicit Statements(std::vector<std::string>& out) : m_out(out) {}

    void literal(std::string text, bool adjacent) {
        // Literals with only blanks or comments between them are one string to the compiler, so
        // they are joined without a gap.
        if (adjacent && !m_parts.empty()) {
            m_parts.back() += text;
        } else {
            m_parts.push_back(std::move(text));
        }
    }
    void end() {
        // Placeholders are looked for only here, once adjacent literals are joined, so one split
        // over two of them is still found.
        for (const std::string& part : m_parts) m_out.push_back(printable(part));
        if (m_parts.size() > 1) {
            std::string joined;
            for (const std::string& part : m_parts) {
                if (!joined.empty()) appendAny(joined);
                joined += printable(part);
            }
            m_out.push_back(joined);
        }
        m_parts.clear();
    }

private:
    std::vector<std::string>& m_out;
    std::vector<std::string> m_parts;
};

// The order of the branches matters: comments go first so that quotes in them open nothing, and
// character constants and raw strings go before the plain double quote. Comments leave `adjacent`
// as it is, so a remark between two literals does not part them.
void textsOf(const std::string& code, std::vector<std::string>& out) {
    Statements statement(out);
    bool adjacent = false;  // nothing but blanks since the last literal
    for (std::size_t i = 0; i < code.size();) {
        const char c = code[i];
        if (code.compare(i, 2, "//") == 0) {
            i = code.find('\n', i);
            if (i == std::string::npos) break;
        } else if (code.compare(i, 2, "/*") == 0) {
            i = code.find("*/", i);
            if (i == std::string::npos) break;
            i += 2;
        } else if (c == '\'') {
            // A character: '"' must not open a literal. (A digit separator
            // or a stray apostrophe closes nothing within a few characters.)
            const std::size_t close = code.find('\'', i + (code[i + 1] == '\\' ? 3 : 2));
            // The search for the closing apostrophe starts behind an escaped character, so the
            // constant '\'' is passed over whole.
            i = close != std::string::npos && close - i <= 4 ? close + 1 : i + 1;
            adjacent = false;
        } else if (c == 'R' && i + 1 < code.size() && code[i + 1] == '"' &&
                   (i == 0 || !std::isalnum(static_cast<unsigned char>(code[i - 1])))) {
            statement.literal(readRaw(code, i), adjacent);
            adjacent = true;
        } else if (c == '"') {
            statement.literal(readLiteral(code, i), adjacent);
            adjacent = true;
        } else if (c == ';' || c == '{' || c == '}') {
            statement.end();
            adjacent = false;
            ++i;
        } else {
            // An operator or a comma parts two literals but keeps them in the same statement,
            // where end() joins them with kAny.
            if (!std::isspace(static_cast<unsigned char>(c))) adjacent = false;
            ++i;
        }
    }
    // Hands on what was gathered when the code ends, or breaks off in a comment, before a closing
    // semicolon or brace.
    statement.end();
}

}  // namespace

// Input lines are joined with a space, so a quote may run over a line end. A line starting with a
// dot or an apostrophe is a roff request: it ends the paragraph, and quotes on it are not read.
// `where` names the line the paragraph starts on, not the quote's own line. A page that cannot be
// opened gives no quotes.
std::vector<Quote> roffQuotes(const std::filesystem::path& page) {
    std::ifstream in(page);
    std::vector<Quote> quotes;
    std::string paragraph;
    std::string where;
    const auto flush = [&] {
        if (!paragraph.empty()) quotesOf(paragraph, where, quotes);
        paragraph.clear();
    };
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && (line[0] == '.' || line[0] == '\'')) {
            flush();
            continue;
        }
        if (paragraph.empty()) {
            where = page.filename().string() + ":" + std::to_string(number);
        } else {
            paragraph += ' ';
        }
        paragraph += plainRoff(line);
    }
    flush();
    return quotes;
}

// Looks through subfolders too. A folder that cannot be opened throws filesystem_error.
std::vector<std::string> printableTexts(const std::filesystem::path& folder) {
    std::vector<std::string> texts;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string extension = entry.path().extension().string();
        if (!entry.is_regular_file() ||
            (extension != ".cpp" && extension != ".h" && extension != ".c"))
            continue;
        std::ifstream in(entry.path());
        std::stringstream code;
        code << in.rdbuf();
        textsOf(code.str(), texts);
    }
    return texts;
}

bool holds(const std::string& pattern, const std::string& quote, Anchor anchor) {
    // Some text both describe, with the quote inside the pattern's: the quote
    // with kAny on the sides it is not held to. A kAny of the quote takes any
    // run of the pattern; a kAny of the pattern (a value) takes no letter of
    // the quote, so that a value never stands in for the wording around it.
    const bool atStart = anchor == Anchor::Start || anchor == Anchor::Both;
    const bool atEnd = anchor == Anchor::End || anchor == Anchor::Both;
    const std::string q =
        (atStart ? "" : std::string(1, kAny)) + quote + (atEnd ? "" : std::string(1, kAny));
    // A letter of the quote is taken only by the same letter of the pattern,
    // with nothing but values between: a word of the quote that the pattern
    // (its values left out) does not have rules it out before the table.
    std::string words;
    for (char c : pattern)
        if (c != kAny) words += c;
    for (std::size_t j = 0; j < q.size();) {
        if (!isLetter(q[j])) {
            ++j;
            continue;
        }
        std::size_t end = j;
        while (end < q.size() && isLetter(q[end])) ++end;
        if (words.find(q.substr(j, end - j)) == std::string::npos) return false;
        j = end;
    }
    const std::size_t n = pattern.size();
    const std::size_t m = q.size();
    // Every step moves right in one or both: one pass in order is enough.
    std::vector<char> reached((n + 1) * (m + 1), 0);
    const auto at = [&](std::size_t i, std::size_t j) -> char& { return reached[i * (m + 1) + j]; };
    at(0, 0) = 1;
    for (std::size_t i = 0; i <= n; ++i) {
        for (std::size_t j = 0; j <= m; ++j) {
            if (!at(i, j)) continue;
            const bool patternAny = i < n && pattern[i] == kAny;
            const bool quoteAny = j < m && q[j] == kAny;
            if (patternAny) {
                at(i + 1, j) = 1;
                if (j < m && !isLetter(q[j])) at(i, j + 1) = 1;
            }
            if (quoteAny) {
                at(i, j + 1) = 1;
                if (i < n) at(i + 1, j) = 1;
            }
            if (i < n && j < m && !patternAny && !quoteAny && pattern[i] == q[j])
                at(i + 1, j + 1) = 1;
        }
    }
    return at(n, m) != 0;
}

void PrintedTexts::add(std::string text) {
    // A text of values and punctuation ("%1: %2") stands for no words.
    if (letterCount(text) > 0) m_texts.push_back(std::move(text));
}

void PrintedTexts::addValue(std::string text) { m_values.push_back(std::move(text)); }

std::string PrintedTexts::valuesAsAny(const std::string& quote) const {
    std::string out = quote;
    // The longest first, so that no shorter one breaks a longer one up.
    std::vector<std::string> values = m_values;
    std::sort(values.begin(), values.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    // Replacing known values before the shapes keeps "Input/output error" whole; the path shape
    // would take "Input/output" and leave " error" behind. "failure: /dev/ttyUSB0: Input/output
    // error" thus becomes "failure: *: *".
    for (const std::string& value : values) {
        for (std::size_t at = out.find(value); at != std::string::npos; at = out.find(value, at))
            out.replace(at, value.size(), 1, kAny);
    }
    // Unit codes and house letters (not a capital A that starts a sentence),
    // UTC times, paths, dotted names (a bus name, a file).
    static const std::regex kShapes(
        R"(\b[A-P][0-9]{1,2}\b|\b[A-P]\b(?! [a-z])|[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:.]+Z|[^ "(]*/[^ ",;:)]*|[A-Za-z0-9_-]+(\.[A-Za-z0-9_-]+)+)");
    out = std::regex_replace(out, kShapes, std::string(1, kAny));
    // Neighbouring gaps are merged, the form appendAny gives on the other side.
    out.erase(
        std::unique(out.begin(), out.end(), [](char a, char b) { return a == kAny && b == kAny; }),
        out.end());
    return out;
}

bool PrintedTexts::piecePrinted(const std::string& piece, Anchor anchor) const {
    return std::any_of(m_texts.begin(), m_texts.end(),
                       [&](const std::string& text) { return holds(text, piece, anchor); });
}

bool PrintedTexts::canPrint(const std::string& quote) const {
    const std::string q = valuesAsAny(quote);
    // The quote may be just a part of one text, so neither side is held to the text's ends.
    if (piecePrinted(q, Anchor::None)) return true;
    // Else pieces that are whole texts, cut anywhere but inside a word.
    std::vector<std::size_t> cuts{0};
    for (std::size_t i = 1; i < q.size(); ++i)
        if (!(isLetter(q[i]) && isLetter(q[i - 1]))) cuts.push_back(i);
    cuts.push_back(q.size());
    // reached[k] says that the quote up to cuts[k] can be built from pieces. "running: A2 on, A3
    // next in 4 s" becomes "running: * on, * next in 4 s" and is built from "running", " on", "
    // next" and " in * s", with punctuation and values between them.
    std::vector<char> reached(cuts.size(), 0);
    reached[0] = 1;
    for (std::size_t from = 0; from + 1 < cuts.size() && !reached.back(); ++from) {
        if (!reached[from]) continue;
        for (std::size_t to = from + 1; to < cuts.size(); ++to) {
            if (reached[to]) continue;
            const std::string piece = q.substr(cuts[from], cuts[to] - cuts[from]);
            const bool first = from == 0;
            const bool last = to + 1 == cuts.size();
            // A quote may start or stop in the middle of a printed line, so the first piece need
            // only reach the end of its text and the last only begin at the start of one. A piece
            // in between must be a whole text.
            const Anchor anchor = first ? Anchor::End : last ? Anchor::Start : Anchor::Both;
            // Pieces without letters pass unchecked, as digits, punctuation and values carry no
            // wording.
            if (letterCount(piece) == 0 || piecePrinted(piece, anchor)) reached[to] = 1;
        }
    }
    return reached.back() != 0;
}

}  // namespace docs

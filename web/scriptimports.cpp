/*
 * Finds the module names in JavaScript source with one forward pass, and writes the source again
 * with chosen names replaced. The reading half is a loop that looks at the byte at its position
 * and lets one routine consume the piece that starts there. Two flags and a brace count carry what
 * a single byte can't tell: whether "/" divides or opens a regular expression, whether a word
 * follows a dot, and which "}" closes a "${". Names are given as offsets, not text, so the
 * rewriting half needs the very bytes that were read, and it expects the offsets to rise.
 */
#include "scriptimports.h"

#include <string_view>
#include <vector>

namespace {

bool isIdentifierByte(char c)
{
    // The cast matters where char is signed: a byte from 0x80 up would be negative and fail the
    // last test. Counting those bytes keeps a name with UTF-8 letters in one piece, so that
    // "éimport" is not taken for "import".
    const auto u = uchar(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '$' || u >= 0x80;
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool isLineBreak(char c)
{
    return c == '\n' || c == '\r';
}

// After these words an expression begins, where "/" opens a regular expression.
bool beginsExpression(std::string_view word)
{
    static constexpr std::string_view words[] = {"return", "typeof", "case", "do", "else", "in", "of", "new",
                                                 "delete", "void", "throw", "instanceof", "yield", "await"};
    for (const std::string_view w : words) {
        if (w == word)
            return true;
    }
    return false;
}

// Good for one run: the position and the flags start from their initial values and are not reset.
class Reader
{
public:
    Reader(QByteArrayView script, qsizetype cap)
        : m_s(script)
        , m_n(script.size())
        , m_cap(cap)
    {
    }

    ScriptImports::Result run()
    {
        // A first line "#!..." is a comment.
        if (m_n >= 2 && m_s[0] == '#' && m_s[1] == '!')
            skipLine();
        // Every step moves m_p forward by at least one byte, which is what ends this loop; a new
        // branch in step() must do the same.
        while (m_p < m_n && m_result.complete)
            step();
        return m_result;
    }

private:
    void step()
    {
        const char c = m_s[m_p];
        if (isSpace(c)) {
            ++m_p;
            return;
        }
        // Both comment forms are tested before the lone "/" below, which would otherwise take "//"
        // for a division or a regular expression.
        if (c == '/' && m_p + 1 < m_n && m_s[m_p + 1] == '/') {
            skipLine();
            return;
        }
        if (c == '/' && m_p + 1 < m_n && m_s[m_p + 1] == '*') {
            skipBlockComment();
            return;
        }
        if (c == '\'' || c == '"') {
            skipString();
            endsExpression();
            return;
        }
        if (c == '`') {
            ++m_p;
            readTemplate();
            endsExpression();
            return;
        }
        if (c == '/') {
            // In "a / b" the word before leaves the flag false and the slash is one operator byte;
            // in "= /b/" the "=" leaves it true and everything up to the closing slash is skipped.
            if (m_regexAllowed) {
                skipRegex();
                endsExpression();
            } else {
                ++m_p;
                beginsAnExpression();
            }
            return;
        }
        if (c == '{') {
            ++m_depth;
            ++m_p;
            beginsAnExpression();
            return;
        }
        if (c == '}') {
            ++m_p;
            // For `${ {b:1} }` at depth 0, "${" makes the depth 1 and stores 1, and the inner "{"
            // makes it 2. The first "}" finds 2, not 1, and is a plain brace; the second finds 1
            // and returns to the template's text.
            if (!m_templates.empty() && m_templates.back() == m_depth) {
                // The end of a template literal's ${...}: its text goes on.
                m_templates.pop_back();
                --m_depth;
                // The pop and the decrement come first, since this call may meet another "${" and
                // push the same depth again.
                readTemplate();
                endsExpression();
                return;
            }
            --m_depth;
            beginsAnExpression();
            return;
        }
        if (isIdentifierByte(c)) {
            const qsizetype start = m_p;
            while (m_p < m_n && isIdentifierByte(m_s[m_p]))
                ++m_p;
            const std::string_view word(m_s.data() + start, size_t(m_p - start));
            // Taken before the flag is cleared: in "loader.import('x')" the word is a property
            // name and names no module. White space and comments leave the flag alone, so a dot on
            // the line before still counts.
            const bool member = m_afterDot;
            m_afterDot = false;
            if (!member && word == "import") {
                afterImport();
                return;
            }
            if (!member && word == "export") {
                afterExport();
                return;
            }
            // Numbers come through here as words too, so the slash in "10 / 2" divides.
            m_regexAllowed = beginsExpression(word);
            return;
        }
        ++m_p;
        if (c == ')' || c == ']') {
            endsExpression();
            return;
        }
        beginsAnExpression();
        // Set after the call above, which clears it.
        m_afterDot = c == '.';
    }

    void endsExpression()
    {
        m_regexAllowed = false;
        m_afterDot = false;
    }

    void beginsAnExpression()
    {
        m_regexAllowed = true;
        m_afterDot = false;
    }

    void skipLine()
    {
        while (m_p < m_n && !isLineBreak(m_s[m_p]))
            ++m_p;
    }

    void skipBlockComment()
    {
        const qsizetype end = m_s.sliced(m_p + 2).indexOf("*/");
        m_p = end < 0 ? m_n : m_p + 2 + end + 2;
    }

    // Skips white space and comments.
    void skipSpace()
    {
        while (m_p < m_n) {
            if (isSpace(m_s[m_p]))
                ++m_p;
            else if (m_s[m_p] == '/' && m_p + 1 < m_n && m_s[m_p + 1] == '/')
                skipLine();
            else if (m_s[m_p] == '/' && m_p + 1 < m_n && m_s[m_p + 1] == '*')
                skipBlockComment();
            else
                return;
        }
    }

    // From an opening quote past the closing one (or the line's end, where the string is
    // broken); true with [begin, end) its contents when it is a plain one: closed, no escape.
    bool skipString(qsizetype* begin = nullptr, qsizetype* end = nullptr)
    {
        const char quote = m_s[m_p++];
        const qsizetype from = m_p;
        bool plain = true;
        while (m_p < m_n) {
            const char c = m_s[m_p];
            if (c == quote) {
                // The two pointers go together: only begin is tested, so a caller passes both or
                // neither. They are filled for a string with escapes as well, which is why the
                // return value has to be checked.
                if (begin) {
                    *begin = from;
                    *end = m_p;
                }
                ++m_p;
                return plain;
            }
            // The line break is not consumed, so a broken string costs no more than the rest of
            // its line.
            if (isLineBreak(c))
                return false;
            if (c == '\\') {
                plain = false;
                m_p += 2;
                continue;
            }
            ++m_p;
        }
        // An escape on the last byte steps one past the end; this brings m_p back to m_n.
        m_p = m_n;
        return false;
    }

    // The text of a template literal, from just after its "`" or a "}" that ends one of
    // its ${...}, up to its end or the next "${", where the code in it is read on.
    void readTemplate()
    {
        while (m_p < m_n) {
            const char c = m_s[m_p];
            if (c == '\\') {
                m_p += 2;
                continue;
            }
            if (c == '`') {
                ++m_p;
                return;
            }
            if (c == '$' && m_p + 1 < m_n && m_s[m_p + 1] == '{') {
                // The open "${" are kept in this vector and not in nested calls, so depth costs no
                // call stack. With kMaxNesting open, one more ends the reading; the imports found
                // so far stay in the result.
                if (m_templates.size() >= size_t(ScriptImports::kMaxNesting)) {
                    m_result.complete = false;
                    m_p = m_n;
                    return;
                }
                m_p += 2;
                ++m_depth;
                m_templates.push_back(m_depth);
                beginsAnExpression();
                return;
            }
            ++m_p;
        }
        m_p = qMin(m_p, m_n);
    }

    void skipRegex()
    {
        ++m_p;
        // A slash within brackets does not end the expression: "/[/]/" is read whole.
        bool inClass = false;
        while (m_p < m_n) {
            const char c = m_s[m_p];
            if (isLineBreak(c))
                return;
            if (c == '\\') {
                m_p += 2;
                continue;
            }
            ++m_p;
            if (c == '[')
                inClass = true;
            else if (c == ']')
                inClass = false;
            else if (c == '/' && !inClass)
                break;
        }
        while (m_p < m_n && isIdentifierByte(m_s[m_p]))
            ++m_p; // its flags
        m_p = qMin(m_p, m_n);
    }

    // A plain string literal here names a module.
    bool takeString(bool dynamic)
    {
        if (m_p >= m_n || (m_s[m_p] != '\'' && m_s[m_p] != '"'))
            return false;
        qsizetype begin = 0;
        qsizetype end = 0;
        // True is returned below even when the string has an escape and nothing was added: it
        // tells the caller that the statement's string has been consumed, not that an import was
        // found.
        if (skipString(&begin, &end))
            add(begin, end, dynamic);
        endsExpression();
        return true;
    }

    void add(qsizetype begin, qsizetype end, bool dynamic)
    {
        // Only an import beyond the cap makes the result incomplete. With a cap of 2, a script
        // with two imports is complete, and the third one found stops the reading.
        if (m_result.imports.size() >= m_cap) {
            m_result.complete = false;
            return;
        }
        m_result.imports.append({begin, end - begin, dynamic});
    }

    void afterImport()
    {
        skipSpace();
        if (m_p >= m_n)
            return;
        if (takeString(false))
            return;
        const char c = m_s[m_p];
        if (c == '(') {
            ++m_p;
            skipSpace();
            const qsizetype at = m_p;
            // In import("a" + b) the string is followed by "+", so nothing is added and step()
            // goes on from there. An argument that starts with no quote is read as ordinary code,
            // where a further import() can still be found.
            if (m_p < m_n && (m_s[m_p] == '\'' || m_s[m_p] == '"')) {
                qsizetype begin = 0;
                qsizetype end = 0;
                const bool plain = skipString(&begin, &end);
                skipSpace();
                // Only a literal alone (or with options) names a module known before it runs.
                if (plain && m_p < m_n && (m_s[m_p] == ')' || m_s[m_p] == ','))
                    add(begin, end, true);
                endsExpression();
                return;
            }
            m_p = at;
            beginsAnExpression();
            return;
        }
        // The dot is left for step(), which then marks the name behind it as a member.
        if (c == '.') {
            endsExpression(); // import.meta
            return;
        }
        readClause();
    }

    void afterExport()
    {
        // A declaration such as "export const a = 1" has no clause; it is read as code, so an
        // import() inside it is found.
        skipSpace();
        if (m_p < m_n && (m_s[m_p] == '*' || m_s[m_p] == '{'))
            readClause();
        else
            beginsAnExpression();
    }

    // The names of an import or export up to `from "x"`; anything else there ends it, to
    // be read as code from that point on.
    void readClause()
    {
        int braces = 0;
        while (m_p < m_n) {
            skipSpace();
            if (m_p >= m_n)
                return;
            const char c = m_s[m_p];
            if (c == '{' || c == '}' || c == ',' || c == '*') {
                if (c == '{')
                    ++braces;
                // This "}" was opened outside the clause. It is left unconsumed for step(), which
                // must count it in m_depth and may find that it ends a "${".
                if (c == '}' && --braces < 0)
                    return;
                ++m_p;
                continue;
            }
            if ((c == '\'' || c == '"') && braces > 0) {
                skipString(); // export { "a-b" as c }
                continue;
            }
            if (!isIdentifierByte(c))
                break;
            const qsizetype start = m_p;
            while (m_p < m_n && isIdentifierByte(m_s[m_p]))
                ++m_p;
            const std::string_view word(m_s.data() + start, size_t(m_p - start));
            // "from" can also be a name. In `import from from "x"` no string follows the first
            // one, so the loop goes on to the second; within braces it is always taken for a name.
            if (word == "from" && braces == 0) {
                skipSpace();
                if (takeString(false))
                    return;
            }
        }
        beginsAnExpression();
    }

    // A view only: the script's bytes must outlive the reader.
    const QByteArrayView m_s;
    const qsizetype m_n;
    const qsizetype m_cap;
    qsizetype m_p = 0;
    bool m_regexAllowed = true;
    bool m_afterDot = false;
    // An unmatched "}" takes this below zero; the comparison with m_templates still holds, as both
    // count from the same base.
    qsizetype m_depth = 0;            // of braces, those of ${ included
    std::vector<qsizetype> m_templates; // the depth at which each open ${ ends
    ScriptImports::Result m_result;
};

} // namespace

ScriptImports::Result ScriptImports::read(QByteArrayView script, qsizetype cap)
{
    return Reader(script, qMax<qsizetype>(0, cap)).run();
}

QByteArray ScriptImports::rewritten(QByteArrayView script, const QList<Import>& imports,
                                    const QMap<qsizetype, QByteArray>& values)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(script.size());
    qsizetype done = 0;
    // QMap gives its keys in rising order, and imports from read() rise with their index, so one
    // forward copy is enough.
    for (auto v = values.cbegin(); v != values.cend(); ++v) {
        if (v.key() < 0 || v.key() >= imports.size())
            continue;
        const Import& s = imports.at(v.key());
        // An import that overlaps the one before or reaches past the script is passed over, and
        // its text is copied as it was.
        if (s.begin < done || s.begin + s.length > script.size())
            continue;
        out.append(script.sliced(done, s.begin - done));
        for (const char c : v.value()) {
            const auto u = uchar(c);
            // In `import "a"` the name is at 8 with length 1; the value b"c makes it `import
            // "b%22c"`, since the quote is 0x22. A "%" already in the value is kept, as are bytes
            // from 0x80 up.
            if (u < 0x20 || u == 0x7F || c == '"' || c == '\'' || c == '`' || c == '\\') {
                out += '%';
                out += kHex[u >> 4];
                out += kHex[u & 0xF];
            } else {
                out += c;
            }
        }
        done = s.begin + s.length;
    }
    // The rest after the last replacement; with no usable value done is still 0, and this copies
    // the whole script.
    out.append(script.sliced(done));
    return out;
}

#include "cache/json_reader.h"

#include <cstring>
#include <limits>
#include <string_view>

// The parser checks the whole text in one pass and records every value as a JsonNode. It never recurses:
// open arrays and objects sit on a stack of its own, so deeply nested text cannot overflow the call stack.

namespace {

using Kind = JsonNode::Kind;

constexpr qsizetype largestText = std::numeric_limits<quint32>::max() - 1;

bool isDigit(uchar c)
{
    return c >= '0' && c <= '9';
}

bool isHexDigit(uchar c)
{
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Bytes that stand for themselves inside a string; everything else needs a closer look.
bool isPlainStringByte(uchar c)
{
    return c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
}

// Length of the well-formed UTF-8 sequence of a non-ASCII character at p, or 0 when it is not well-formed
// (the table of well-formed byte sequences of the Unicode standard).
int utf8SequenceLength(const uchar *p, const uchar *end)
{
    const uchar lead = p[0];
    int length = 0;
    uchar secondLow = 0x80;
    uchar secondHigh = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            secondLow = 0xA0;  // shorter forms are overlong
        else if (lead == 0xED)
            secondHigh = 0x9F;  // U+D800..U+DFFF are not characters
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            secondLow = 0x90;
        else if (lead == 0xF4)
            secondHigh = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    if (end - p < length || p[1] < secondLow || p[1] > secondHigh)
        return 0;
    for (int i = 2; i < length; ++i) {
        if (p[i] < 0x80 || p[i] > 0xBF)
            return 0;
    }
    return length;
}

class Parser
{
public:
    Parser(const QByteArray &text, std::vector<JsonNode> &nodes)
        : m_begin(reinterpret_cast<const uchar *>(text.constData()))
        , m_pos(m_begin)
        , m_end(m_begin + text.size())
        , m_nodes(nodes)
    {
    }

    bool parseDocument()
    {
        skipSpace();
        if (!value())
            return false;
        while (!m_open.empty()) {
            if (!continueContainer())
                return false;
        }
        skipSpace();
        return m_pos == m_end;
    }

private:
    struct OpenContainer
    {
        quint32 node;
        bool hasChildren;
    };

    void skipSpace()
    {
        while (m_pos != m_end && (*m_pos == ' ' || *m_pos == '\n' || *m_pos == '\r' || *m_pos == '\t'))
            ++m_pos;
    }

    bool at(uchar c) const { return m_pos != m_end && *m_pos == c; }

    quint32 offsetOf(const uchar *p) const { return quint32(p - m_begin); }

    void addNode(Kind kind, const uchar *start, const uchar *end, bool plain)
    {
        const auto index = quint32(m_nodes.size());
        m_nodes.push_back({offsetOf(start), quint32(end - start), index + 1, kind, plain});
    }

    // A scalar value, or the opening bracket of an array or object.
    bool value()
    {
        if (m_pos == m_end)
            return false;
        switch (*m_pos) {
        case '{':
            return openContainer(Kind::Object);
        case '[':
            return openContainer(Kind::Array);
        case '"':
            return string();
        case 't':
            return literal("true", Kind::True);
        case 'f':
            return literal("false", Kind::False);
        case 'n':
            return literal("null", Kind::Null);
        default:
            return number();
        }
    }

    bool openContainer(Kind kind)
    {
        addNode(kind, m_pos, m_pos, false);
        m_open.push_back({quint32(m_nodes.size() - 1), false});
        ++m_pos;
        return true;
    }

    // One step inside the innermost open container: its closing bracket, or its next child.
    bool continueContainer()
    {
        OpenContainer &open = m_open.back();
        JsonNode &container = m_nodes[open.node];
        const bool isObject = container.kind == Kind::Object;
        skipSpace();
        if (at(isObject ? '}' : ']')) {
            container.next = quint32(m_nodes.size());
            m_open.pop_back();
            ++m_pos;
            return true;
        }
        if (open.hasChildren) {
            if (!at(','))
                return false;
            ++m_pos;
            skipSpace();
        }
        open.hasChildren = true;
        ++container.size;
        // The child may open a container of its own, which moves the stack and the node list: no references
        // into them are used from here on.
        if (isObject && !memberName())
            return false;
        return value();
    }

    bool memberName()
    {
        if (!at('"') || !string())
            return false;
        skipSpace();
        if (!at(':'))
            return false;
        ++m_pos;
        skipSpace();
        return true;
    }

    bool string()
    {
        const uchar *start = ++m_pos;
        bool plain = true;
        for (;;) {
            while (m_pos != m_end && isPlainStringByte(*m_pos))
                ++m_pos;
            if (m_pos == m_end)
                return false;
            const uchar c = *m_pos;
            if (c == '"')
                break;
            if (c == '\\') {
                plain = false;
                if (!escape())
                    return false;
            } else if (c < 0x20) {
                return false;  // control characters must be escaped
            } else {
                const int length = utf8SequenceLength(m_pos, m_end);
                if (length == 0)
                    return false;
                m_pos += length;
            }
        }
        addNode(Kind::String, start, m_pos, plain);
        ++m_pos;
        return true;
    }

    bool escape()
    {
        if (m_end - m_pos < 2)
            return false;
        switch (m_pos[1]) {
        case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
            m_pos += 2;
            return true;
        case 'u':
            if (m_end - m_pos < 6)
                return false;
            for (int i = 2; i < 6; ++i) {
                if (!isHexDigit(m_pos[i]))
                    return false;
            }
            m_pos += 6;
            return true;
        default:
            return false;
        }
    }

    bool literal(std::string_view word, Kind kind)
    {
        if (m_end - m_pos < qsizetype(word.size()) || std::memcmp(m_pos, word.data(), word.size()) != 0)
            return false;
        addNode(kind, m_pos, m_pos + word.size(), true);
        m_pos += word.size();
        return true;
    }

    // -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
    bool number()
    {
        const uchar *start = m_pos;
        if (at('-'))
            ++m_pos;
        if (at('0'))
            ++m_pos;
        else if (!digits())
            return false;
        bool integer = true;
        if (at('.')) {
            ++m_pos;
            if (!digits())
                return false;
            integer = false;
        }
        if (at('e') || at('E')) {
            ++m_pos;
            if (at('+') || at('-'))
                ++m_pos;
            if (!digits())
                return false;
            integer = false;
        }
        addNode(Kind::Number, start, m_pos, integer);
        return true;
    }

    // One or more digits.
    bool digits()
    {
        const uchar *start = m_pos;
        while (m_pos != m_end && isDigit(*m_pos))
            ++m_pos;
        return m_pos != start;
    }

    const uchar *m_begin;
    const uchar *m_pos;
    const uchar *m_end;
    std::vector<JsonNode> &m_nodes;
    std::vector<OpenContainer> m_open;
};

} // namespace

std::optional<JsonDocument> JsonDocument::parse(QByteArray text)
{
    if (text.size() > largestText)
        return std::nullopt;
    JsonDocument document;
    document.m_text = std::move(text);
    // Compact text averages a few bytes per value; unused reserved pages are never touched, so never resident.
    document.m_nodes.reserve(std::size_t(document.m_text.size() / 4 + 1));
    Parser parser(document.m_text, document.m_nodes);
    if (!parser.parseDocument())
        return std::nullopt;
    return document;
}

#pragma once

#include <QByteArray>
#include <QLatin1StringView>
#include <QString>
#include <QtGlobal>

#include <optional>
#include <vector>

class JsonDocument;
struct JsonMember;
template<typename Item>
class JsonChildren;

// One value of a parsed document, in the flat form the parser leaves behind: no tree of small allocations, so
// a large file parses with two allocations (the text and this list).
struct JsonNode
{
    enum class Kind : quint8 { Null, False, True, Number, String, Array, Object };

    quint32 offset;   // strings: first byte after the opening quote; numbers: first byte of the number
    quint32 size;     // strings and numbers: bytes of text; arrays and objects: number of elements or members
    quint32 next;     // index of the node that follows this value and everything inside it
    Kind kind;
    bool plain;       // strings: no escapes inside; numbers: written as a plain integer
};

// A light handle on one value of a JsonDocument: copy it freely, but use it only while its document lives.
class JsonValue
{
public:
    using Kind = JsonNode::Kind;

    Kind kind() const { return node().kind; }
    bool isBool() const { return kind() == Kind::True || kind() == Kind::False; }
    bool isNumber() const { return kind() == Kind::Number; }
    bool isString() const { return kind() == Kind::String; }
    bool isArray() const { return kind() == Kind::Array; }
    bool isObject() const { return kind() == Kind::Object; }

    bool toBool() const { return kind() == Kind::True; }
    // A number written as a plain integer: "12" is one, "12.0" and "1e3" are not.
    bool isInteger() const { return isNumber() && node().plain; }
    // A number cut toward zero and clamped into qint64, worked out from its digits (exact, no detour through
    // double); 0 for anything that is not a number.
    qint64 toInt64() const;
    // The decoded text of a string; empty for anything else.
    QString toString() const;
    // Whether this is a string whose decoded text is exactly the given one.
    bool equalsString(QLatin1StringView text) const;

    // Elements of an array, members of an object, in the order of the text; empty for any other value.
    JsonChildren<JsonValue> elements() const;
    JsonChildren<JsonMember> members() const;
    qsizetype childCount() const;
    // The value of the last member with this name, as a decoded object would hold it (a later duplicate wins).
    std::optional<JsonValue> member(QLatin1StringView name) const;

private:
    friend class JsonDocument;
    template<typename Item>
    friend class JsonChildren;

    JsonValue(const JsonDocument *document, quint32 index) : m_document(document), m_index(index) {}
    const JsonNode &node() const;
    const char *text() const;

    const JsonDocument *m_document;
    quint32 m_index;
};

struct JsonMember
{
    JsonValue name;
    JsonValue value;
};

// The children of an array (as JsonValue) or of an object (as JsonMember), for range-based for loops.
template<typename Item>
class JsonChildren
{
public:
    class Iterator
    {
    public:
        Item operator*() const;
        Iterator &operator++();
        bool operator==(const Iterator &other) const { return m_index == other.m_index; }

    private:
        friend class JsonChildren;
        Iterator(const JsonDocument *document, quint32 index) : m_document(document), m_index(index) {}
        const JsonDocument *m_document;
        quint32 m_index;
    };

    Iterator begin() const { return {m_document, m_first}; }
    Iterator end() const { return {m_document, m_end}; }

private:
    friend class JsonValue;
    JsonChildren(const JsonDocument *document, quint32 first, quint32 end)
        : m_document(document), m_first(first), m_end(end)
    {
    }
    const JsonDocument *m_document;
    quint32 m_first;
    quint32 m_end;
};

// A strictly checked JSON text (RFC 8259) in UTF-8: one value with nothing after it but white space, no
// byte-order mark, no invalid UTF-8 anywhere (overlong forms, encoded surrogates and code points above
// U+10FFFF included). A \u escape of an unpaired surrogate is accepted and kept, as UTF-16 text can hold it.
class JsonDocument
{
public:
    // Nothing when the text breaks any rule, or is 4 GiB or longer.
    static std::optional<JsonDocument> parse(QByteArray text);

    JsonDocument(JsonDocument &&) = default;
    JsonDocument &operator=(JsonDocument &&) = default;
    JsonDocument(const JsonDocument &) = delete;
    JsonDocument &operator=(const JsonDocument &) = delete;

    JsonValue root() const { return {this, 0}; }

private:
    friend class JsonValue;
    template<typename Item>
    friend class JsonChildren;

    JsonDocument() = default;

    QByteArray m_text;
    std::vector<JsonNode> m_nodes;
};

// Inline: these run several times for every row of a large file.

inline const JsonNode &JsonValue::node() const
{
    return m_document->m_nodes[m_index];
}

inline const char *JsonValue::text() const
{
    return m_document->m_text.constData() + node().offset;
}

template<>
inline JsonValue JsonChildren<JsonValue>::Iterator::operator*() const
{
    return {m_document, m_index};
}

template<>
inline JsonChildren<JsonValue>::Iterator &JsonChildren<JsonValue>::Iterator::operator++()
{
    m_index = m_document->m_nodes[m_index].next;
    return *this;
}

// A member is its name's node followed by its value's nodes.
template<>
inline JsonMember JsonChildren<JsonMember>::Iterator::operator*() const
{
    return {{m_document, m_index}, {m_document, m_index + 1}};
}

template<>
inline JsonChildren<JsonMember>::Iterator &JsonChildren<JsonMember>::Iterator::operator++()
{
    m_index = m_document->m_nodes[m_index + 1].next;
    return *this;
}

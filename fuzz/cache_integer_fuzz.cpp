// The cache's rule for reading a number as an integer: a total is cut toward zero and held inside qint64; a
// row's size counts only when written as a plain integer. The input is the text of one JSON value; whenever
// it is a number, the cache's reading is checked against a plain decimal reckoning done here on the digits.

#include "cache/cache_format.h"
#include "cache/cached_entry.h"
#include "cache/json_reader.h"

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The parts of a JSON number's text: -?(int)(.frac)?([eE][+-]?exp)?
struct Parts
{
    bool negative = false;
    std::string digits;       // integer digits followed by fraction digits
    long long pointAt = 0;    // where the decimal point falls in digits, after the exponent is applied
    bool plainInteger = true;
};

Parts split(std::string_view text)
{
    Parts parts;
    size_t i = 0;
    parts.negative = text[i] == '-';
    if (parts.negative)
        ++i;
    while (i < text.size() && isDigit(text[i]))
        parts.digits += text[i++];
    parts.pointAt = (long long)parts.digits.size();
    if (i < text.size() && text[i] == '.') {
        parts.plainInteger = false;
        ++i;
        while (i < text.size() && isDigit(text[i]))
            parts.digits += text[i++];
    }
    if (i < text.size()) {
        parts.plainInteger = false;
        ++i; // e or E
        const bool negativeExponent = text[i] == '-';
        if (text[i] == '-' || text[i] == '+')
            ++i;
        // Past a billion the point is beyond any text this run can feed, either way.
        long long exponent = 0;
        for (; i < text.size(); ++i)
            exponent = std::min(exponent * 10 + (text[i] - '0'), 1'000'000'000LL);
        parts.pointAt += negativeExponent ? -exponent : exponent;
    }
    return parts;
}

std::string_view withoutSpace(std::string_view text)
{
    constexpr std::string_view space = " \t\r\n";
    text.remove_prefix(std::min(text.find_first_not_of(space), text.size()));
    text.remove_suffix(text.size() - (text.find_last_not_of(space) + 1));
    return text;
}

// The integer part of the number, cut toward zero and held inside qint64.
qint64 expectedInteger(const Parts &parts)
{
    std::string whole;
    if (parts.pointAt > 0) {
        const size_t kept = size_t(std::min<long long>(parts.pointAt, (long long)parts.digits.size()));
        whole = parts.digits.substr(0, kept);
        const size_t firstNonZero = whole.find_first_not_of('0');
        whole = firstNonZero == std::string::npos ? std::string() : whole.substr(firstNonZero);
        // Zeros the exponent appends; only a handful matter before the value is out of range.
        if (!whole.empty())
            whole.append(size_t(std::min<long long>(parts.pointAt - (long long)kept, 40)), '0');
    }
    const unsigned __int128 limit = (unsigned __int128)std::numeric_limits<qint64>::max() + (parts.negative ? 1 : 0);
    unsigned __int128 magnitude = 0;
    for (char c : whole) {
        magnitude = magnitude * 10 + unsigned(c - '0');
        if (magnitude > limit) {
            magnitude = limit;
            break;
        }
    }
    if (!parts.negative)
        return qint64(magnitude);
    return magnitude == limit ? std::numeric_limits<qint64>::min() : -qint64(magnitude);
}

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const QByteArray value = QByteArray::fromRawData(text.data(), qsizetype(text.size()));
    const std::optional<JsonDocument> document = JsonDocument::parse(value);
    if (!document || !document->root().isNumber())
        return 0;
    const Parts parts = split(withoutSpace(text));
    const qint64 expected = expectedInteger(parts);
    check(document->root().toInt64() == expected);
    check(document->root().isInteger() == parts.plainInteger);

    // The same number as a folder total and as a row's size, read the way the cache file is read.
    const QByteArray file = "{\"listings\":{\"k\":[{\"n\":\"x\",\"d\":false,\"s\":" + value
        + "}]},\"folderSizes\":{\"k\":" + value + "}}";
    const CacheContent content = decodeCacheContent(file);
    const qint64 *total = content.folderSizes.find(QStringLiteral("k"));
    check(total && *total == expected);
    const QList<CachedEntry> *rows = content.listings.find(QStringLiteral("k"));
    check(rows && rows->size() == (parts.plainInteger ? 1 : 0));
    if (parts.plainInteger)
        check(rows->first().size == expected);
    return 0;
}

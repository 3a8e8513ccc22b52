/*
 * Turns SQL values into the text of a grid cell. A real is split by shortestDigits into its digits
 * and a power of ten, and realText then has plainText or exponentText put them together again.
 */
#include "app/viewers/database/cell_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace database_viewer {

namespace {

// The shortest digits that read back as the value, and the power of ten of the first one.
struct ShortestDigits
{
    QString digits;
    int exponent = 0;
};

ShortestDigits shortestDigits(double magnitude)
{
    // Ample room: the shortest form of a double has at most 17 digits, besides the point and the
    // exponent.
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific).ptr;
    const QString text = QString::fromLatin1(buffer, end - buffer); // "d.ddde+xx"
    const qsizetype e = text.indexOf(u'e');
    QString digits = text.left(e);
    digits.remove(u'.');
    // 1234.5 is written "1.2345e+03", which gives the digits "12345" and the exponent 3.
    return {digits, text.mid(e + 1).toInt()};
}

QString plainText(const ShortestDigits &shortest)
{
    const int digitCount = int(shortest.digits.size());
    // 0.00123 has the digits "123" and the exponent -3, so two zeros follow the point.
    if (shortest.exponent < 0)
        return QStringLiteral("0.") + QString(-shortest.exponent - 1, u'0') + shortest.digits;
    const int wholeDigits = shortest.exponent + 1;
    // 1500 has the digits "15" and the exponent 3: four whole digits, so two zeros are added and
    // the text is "1500.0".
    if (wholeDigits >= digitCount)
        return shortest.digits + QString(wholeDigits - digitCount, u'0') + QStringLiteral(".0");
    return shortest.digits.left(wholeDigits) + u'.' + shortest.digits.mid(wholeDigits);
}

QString exponentText(const ShortestDigits &shortest)
{
    QString mantissa = shortest.digits.left(1);
    if (shortest.digits.size() > 1)
        mantissa += u'.' + shortest.digits.mid(1);
    const QChar sign = shortest.exponent < 0 ? u'-' : u'+';
    // The sign is already written, and going through a number drops the padding of to_chars:
    // "1e-07" becomes "1e-7".
    return mantissa + u'e' + sign + QString::number(std::abs(shortest.exponent));
}

} // namespace

QString realText(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    // signbit rather than a comparison with zero, so that negative zero keeps its sign and reads
    // "-0.0".
    const QString sign = std::signbit(value) ? QStringLiteral("-") : QString();
    const double magnitude = std::fabs(value);
    if (std::isinf(magnitude))
        return sign + QStringLiteral("Infinity");
    if (magnitude == 0.0)
        return sign + QStringLiteral("0.0");
    const ShortestDigits shortest = shortestDigits(magnitude);
    const bool plain = magnitude >= 1e-6 && magnitude < 1e21;
    return sign + (plain ? plainText(shortest) : exponentText(shortest));
}

CellText _cellText(const SqlValue &value)
{
    struct Visitor
    {
        CellText operator()(std::monostate) const { return {QStringLiteral("NULL"), true}; }
        CellText operator()(qint64 integer) const { return {QString::number(integer), false}; }
        CellText operator()(double real) const { return {realText(real), false}; }
        CellText operator()(const QString &text) const { return {text, false}; }
        CellText operator()(const BlobSize &blob) const
        {
            return {QStringLiteral("<blob %1B>").arg(blob.bytes), true};
        }
    };
    return std::visit(Visitor(), value);
}

} // namespace database_viewer

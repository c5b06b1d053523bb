/*
 * Turns file names from raw bytes into QString and back without losing bytes that are not UTF-8.
 * Such a byte becomes a lone low surrogate, from U+DC80 to U+DCFF, which valid UTF-8 never decodes
 * to, so FileNameToBytes can tell it from real text and give the byte back. CharacterAt decides
 * what counts as a character, and AppendUtf8 spells one out again. Messages that quote names use
 * the same conversion, both for their bytes and for measuring a quoted value.
 */
#include "files/filename.h"

namespace {

// A byte that is not part of a UTF-8 character becomes this plus the byte.
constexpr char16_t kEscapedByte = 0xDC00;

bool IsContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// The length of the UTF-8 character at `at` when it is one, shortest form and a code point of
// Unicode's; 0 otherwise. Its code point in `codePoint`.
int CharacterAt(const unsigned char* bytes, qsizetype size, qsizetype at, char32_t& codePoint)
{
    const unsigned char lead = bytes[at];
    int length = 0;
    char32_t smallest = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        codePoint = lead & 0x1F;
        smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        codePoint = lead & 0x0F;
        smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        codePoint = lead & 0x07;
        smallest = 0x10000;
    } else {
        return 0;
    }
    // A character cut off by the end of the name does not count; the check also keeps the loop
    // below inside the bytes.
    if (size - at < length)
        return 0;
    for (int i = 1; i < length; ++i) {
        if (!IsContinuation(bytes[at + i]))
            return 0;
        // Each continuation byte adds six bits: E2 82 AC goes from 2 to 0x82 to 0x20AC, the euro
        // sign.
        codePoint = (codePoint << 6) | (bytes[at + i] & 0x3F);
    }
    // ED B2 80 would decode to U+DC80, the very unit that stands for a stray byte 80, and three
    // bytes would come back as one. Overlong forms are refused for the same reason: C0 AF would
    // come back as 2F.
    const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
    if (codePoint < smallest || codePoint > 0x10FFFF || surrogate)
        return 0;
    return length;
}

void AppendUtf8(QByteArray& out, char32_t codePoint)
{
    const auto put = [&out](unsigned value) { out.append(static_cast<char>(value)); };
    if (codePoint < 0x80) {
        put(codePoint);
    } else if (codePoint < 0x800) {
        put(0xC0 | (codePoint >> 6));
        put(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        put(0xE0 | (codePoint >> 12));
        put(0x80 | ((codePoint >> 6) & 0x3F));
        put(0x80 | (codePoint & 0x3F));
    } else {
        put(0xF0 | (codePoint >> 18));
        put(0x80 | ((codePoint >> 12) & 0x3F));
        put(0x80 | ((codePoint >> 6) & 0x3F));
        put(0x80 | (codePoint & 0x3F));
    }
}

} // namespace

QString FileNameFromBytes(QByteArrayView bytes)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype size = bytes.size();
    QString name;
    name.reserve(size);
    for (qsizetype at = 0; at < size;) {
        if (data[at] < 0x80) {
            name.append(QChar(data[at]));
            ++at;
            continue;
        }
        char32_t codePoint = 0;
        const int length = CharacterAt(data, size, at, codePoint);
        if (length == 0) {
            // Only this byte is escaped and decoding resumes at the next, so a whole character
            // after a stray byte is still found. ASCII was taken above, so the unit is at least
            // U+DC80: FF becomes U+DCFF.
            name.append(QChar(static_cast<char16_t>(kEscapedByte + data[at])));
            ++at;
        } else if (QChar::requiresSurrogates(codePoint)) {
            name.append(QChar(QChar::highSurrogate(codePoint)));
            name.append(QChar(QChar::lowSurrogate(codePoint)));
            at += length;
        } else {
            name.append(QChar(static_cast<char16_t>(codePoint)));
            at += length;
        }
    }
    return name;
}

QByteArray FileNameToBytes(QStringView name)
{
    QByteArray bytes;
    bytes.reserve(name.size());
    for (qsizetype at = 0; at < name.size(); ++at) {
        const char16_t unit = name[at].unicode();
        // A real pair's low half can lie in this range too, but the next branch consumes it
        // together with its high half, so only a lone one gets here.
        if (unit >= kEscapedByte + 0x80 && unit <= kEscapedByte + 0xFF) {
            bytes.append(static_cast<char>(unit - kEscapedByte));
        } else if (QChar::isHighSurrogate(unit) && at + 1 < name.size() && name[at + 1].isLowSurrogate()) {
            AppendUtf8(bytes, QChar::surrogateToUcs4(unit, name[at + 1].unicode()));
            ++at;
        } else if (QChar::isSurrogate(unit)) {
            AppendUtf8(bytes, QChar::ReplacementCharacter); // half a character: no bytes spell it
        } else {
            AppendUtf8(bytes, unit);
        }
    }
    return bytes;
}

std::string MessageBytes(QStringView message)
{
    return FileNameToBytes(message).toStdString();
}

QString ShortenedMessage(QStringView message)
{
    // What is kept of a long value: the start, about half the longest in bytes, whole characters.
    const auto keptUnits = [](QStringView value) {
        // Counts UTF-16 units but measures bytes, taking a high surrogate with the unit after it
        // so that the cut never splits a pair. The character that passes the limit is not kept.
        qsizetype kept = 0;
        for (qsizetype bytes = 0; kept < value.size(); ++kept) {
            const qsizetype length = value[kept].isHighSurrogate() && kept + 1 < value.size() ? 2 : 1;
            bytes += FileNameToBytes(value.sliced(kept, length)).size();
            if (bytes > kLongestQuotedBytes / 2)
                break;
            kept += length - 1;
        }
        return kept;
    };
    QString shortened;
    shortened.reserve(message.size());
    qsizetype at = 0;
    while (at < message.size()) {
        const qsizetype open = message.indexOf(QLatin1Char('"'), at);
        const qsizetype close = open < 0 ? -1 : message.indexOf(QLatin1Char('"'), open + 1);
        // Without a closing quote, the rest is copied unchanged after the loop.
        if (close < 0)
            break;
        const QStringView value = message.sliced(open + 1, close - open - 1);
        const qsizetype bytes = FileNameToBytes(value).size();
        shortened += message.sliced(at, open + 1 - at);
        if (bytes <= kLongestQuotedBytes) {
            shortened += value;
            shortened += QLatin1Char('"');
        } else {
            shortened += value.first(keptUnits(value));
            shortened += QStringLiteral("...\" (%1 bytes)").arg(bytes);
        }
        at = close + 1;
    }
    shortened += message.sliced(at);
    return shortened;
}

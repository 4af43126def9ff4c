#include "cards/CardNames.h"

#include <QStringDecoder>

#include <algorithm>

QString cardName(const char (&buffer)[cardNameBufferSize], uint32_t nameSize) {
    const std::size_t written = std::min<std::size_t>(nameSize, cardNameBufferSize);
    if (written <= 1)
        return {};
    // A driver may count zeros into the size: the name ends at its first.
    const auto length =
        static_cast<std::size_t>(std::find(buffer, buffer + (written - 1), '\0') - buffer);
    // A decoder that keeps state holds back an incomplete last character instead of showing
    // it as U+FFFD: a name cut at the buffer's end shows what decodes.
    QStringDecoder decoder(QStringDecoder::System);
    return decoder(QByteArrayView(buffer, static_cast<qsizetype>(length)));
}

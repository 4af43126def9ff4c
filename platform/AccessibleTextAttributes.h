#pragma once
// The attributes of a run of text as Qt's own text widgets tell them to assistive technology.

#include <QFont>
#include <QString>

inline QString accessibleTextAttributes(const QFont& font) {
    const qreal points = font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize() * 0.75;
    return QStringLiteral("font-family:\"%1\";font-size:%2pt;font-weight:%3;font-style:%4;"
                          "text-position:baseline;text-align:left;")
        .arg(font.family(), QString::number(points),
             font.bold() ? QStringLiteral("bold") : QStringLiteral("normal"),
             font.italic() ? QStringLiteral("italic") : QStringLiteral("normal"));
}

/*
 * Fills Qt's process-wide substitution table, whose families Qt tries in list order when the
 * requested one is missing.
 */
#include "fonts.h"

#include <QFont>
#include <QString>
#include <QStringList>

namespace kv::platform {

void installFontSubstitutes()
{
    // The full-width letters belong to the lookup key; a half-width spelling would find no
    // substitute.
    QFont::insertSubstitutions(QStringLiteral("ＭＳ Ｐゴシック"),
                               {QStringLiteral("IPAPGothic"), QStringLiteral("Noto Sans CJK JP")});
    QFont::insertSubstitutions(QStringLiteral("ＭＳ Ｐ明朝"),
                               {QStringLiteral("IPAPMincho"), QStringLiteral("Noto Serif CJK JP")});
    // Liberation Serif shares Times New Roman's character widths, so text keeps its extent.
    QFont::insertSubstitutions(
        QStringLiteral("Times New Roman"),
        {QStringLiteral("Liberation Serif"), QStringLiteral("DejaVu Serif")});
}

} // namespace kv::platform

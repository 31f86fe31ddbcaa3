/*
 * Replaces the given file and folder names in a text with "<name>" before it becomes a message
 * value. unnamedMessage first gathers the spellings of each name, the whole and its last path part
 * in NFC and NFD, then replaces them one after another.
 */
#include "RcloneKit/Journal/JournalNames.h"

#include <QRegularExpression>
#include <algorithm>

namespace RcloneKit {

JournalValue unnamedMessage(const QString& text, const QStringList& names)
{
    QStringList forms;
    for (const QString& name : names) {
        const QString last = name.section(u'/', -1, -1, QString::SectionSkipEmpty);
        for (const QString& one : {name, last})
            for (auto form : {QString::NormalizationForm_C, QString::NormalizationForm_D}) {
                const QString spelled = one.normalized(form);
                // Blank forms are left out, since an empty pattern would match at places that hold
                // no name.
                if (!spelled.trimmed().isEmpty() && !forms.contains(spelled))
                    forms.append(spelled);
            }
    }
    // The longest first, so that a path goes whole before its last part is looked for.
    std::sort(forms.begin(), forms.end(),
              [](const QString& a, const QString& b) { return a.size() > b.size(); });
    QString out = text;
    for (const QString& form : std::as_const(forms)) {
        if (!out.contains(form))
            continue;
        // The look-arounds bar only letters and digits, so "cat" stays untouched in "catalog" but
        // is replaced in "cat_1".
        const QRegularExpression whole(QStringLiteral("(?<![\\p{L}\\p{N}])") +
                                           QRegularExpression::escape(form) +
                                           QStringLiteral("(?![\\p{L}\\p{N}])"),
                                       QRegularExpression::UseUnicodePropertiesOption);
        out.replace(whole, QStringLiteral("<name>"));
    }
    return JournalValue::message(out);
}

} // namespace RcloneKit

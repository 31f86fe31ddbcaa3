#include "Ferrow/BrowserViews/ListInput.h"

#include "Ferrow/Browser/BrowserModel.h"
#include "Ferrow/BrowserViews/PanelActions.h"

namespace Ferrow::ListInput {

bool typeable(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (const char32_t scalar : text.toUcs4())
        if (scalar < 0x20 || scalar == 0x7F || (scalar >= 0xF700 && scalar <= 0xF8FF))
            return false;
    return true;
}

QList<QUrl> fileUrls(const QMimeData* mime)
{
    QList<QUrl> out;
    if (!mime || !mime->hasUrls())
        return out;
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile())
            out.append(url);
    return out;
}

std::optional<bool> sharedKey(BrowserModel& browser, PanelActions& actions, const QKeyEvent& event)
{
    switch (event.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        browser.openSelection();
        return true;
    case Qt::Key_F2:
        if (!browser.sharedRowChosen())
            actions.requestRename(browser, browser.selectedEntries());
        return true;
    case Qt::Key_Escape:
        if (!browser.filter().isEmpty())
            browser.setFilter(QString());
        else
            browser.setSelection(RcloneKit::ListSelection{});
        return true;
    default:
        return std::nullopt;
    }
}

bool typeAhead(BrowserModel& browser, const QKeyEvent& event)
{
    const Qt::KeyboardModifiers mods = event.modifiers();
    if (mods.testFlag(Qt::ControlModifier) || mods.testFlag(Qt::AltModifier) ||
        mods.testFlag(Qt::MetaModifier) || !typeable(event.text()))
        return false;
    browser.typeAhead(event.text());
    return true;
}

} // namespace Ferrow::ListInput

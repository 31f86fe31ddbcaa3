#include "Ferrow/Browser/BrowserSheet.h"

#include "RcloneKit/Journal/Journal.h"
#include "RcloneKit/Journal/JournalNames.h"

namespace Ferrow {

using namespace RcloneKit;

namespace {

template <class... Ts> struct Overloaded : Ts... {
    using Ts::operator()...;
};

QString sheetWord(const BrowserSheet::Case& c)
{
    return std::visit(Overloaded{
                          [](const BrowserSheet::Rename&) { return QStringLiteral("rename"); },
                          [](const BrowserSheet::Delete&) { return QStringLiteral("delete"); },
                          [](const BrowserSheet::UploadLater&) { return QStringLiteral("upload"); },
                          [](const BrowserSheet::Compare&) { return QStringLiteral("compare"); },
                          [](const BrowserSheet::EditRemote&) { return QStringLiteral("edit_remote"); },
                          [](const BrowserSheet::RemoveRemote&) { return QStringLiteral("remove_remote"); },
                          [](const BrowserSheet::RenameRemote&) { return QStringLiteral("rename_remote"); },
                          [](const BrowserSheet::Message&) { return QStringLiteral("message"); },
                          [](const BrowserSheet::Failure&) { return QStringLiteral("failure"); },
                          [](const BrowserSheet::NewFolder&) { return QStringLiteral("new_folder"); },
                          [](const BrowserSheet::Accounts&) { return QStringLiteral("accounts"); },
                          [](const BrowserSheet::AddRemote&) { return QStringLiteral("add_remote"); },
                      },
                      c);
}

} // namespace

QString BrowserSheet::id() const
{
    return std::visit(
        Overloaded{
            [](const Rename& s) { return QStringLiteral("rename-") + s.entry.id; },
            [](const Delete& s) {
                return QStringLiteral("delete-") + QString::number(s.entries.size()) + QLatin1Char('-') +
                       (s.entries.isEmpty() ? QString() : s.entries.first().id);
            },
            [](const UploadLater& s) {
                return QStringLiteral("upload-later-") + s.draft.id.toString(QUuid::WithoutBraces);
            },
            [](const Compare& s) {
                return QStringLiteral("compare-") + s.draft.id.toString(QUuid::WithoutBraces);
            },
            [](const EditRemote& s) { return QStringLiteral("edit-remote-") + s.remote.name; },
            [](const RemoveRemote& s) { return QStringLiteral("remove-remote-") + s.remote.name; },
            [](const RenameRemote& s) { return QStringLiteral("rename-remote-") + s.remote.name; },
            [](const Message& s) { return QStringLiteral("message-") + s.text; },
            [](const Failure& s) {
                return QStringLiteral("failure-") + s.title + QLatin1Char('-') + s.detail;
            },
            [](const NewFolder&) { return QStringLiteral("new-folder"); },
            [](const Accounts&) { return QStringLiteral("accounts"); },
            [](const AddRemote&) { return QStringLiteral("add-remote"); },
        },
        m_case);
}

void BrowserSheet::journal() const
{
    if (const auto* m = as<Message>()) {
        Journal::warning(JournalArea::ui, QStringLiteral("message"),
                         {{QStringLiteral("text"), unnamedMessage(m->text, m->names)}});
        return;
    }
    if (const auto* f = as<Failure>()) {
        Journal::error(JournalArea::ui, QStringLiteral("failure"),
                       {{QStringLiteral("title"), JournalValue::message(f->title)},
                        {QStringLiteral("detail"), JournalValue::message(f->detail)}});
        return;
    }
    JournalFields fields{{QStringLiteral("name"), JournalValue::word(sheetWord(m_case))}};
    if (const auto* d = as<Delete>())
        fields.append({QStringLiteral("items"), JournalValue::integer(d->entries.size())});
    Journal::info(JournalArea::ui, QStringLiteral("sheet"), std::move(fields));
}

} // namespace Ferrow

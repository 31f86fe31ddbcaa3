#pragma once

#include <QStringList>
#include <functional>
#include <optional>

namespace Ferrow {

// The command-line modes of the self-update: the new copy of a hand-over proves it starts
// ("--update-selfcheck") and finishes the hand-over ("--finish-update"); "--update-compare",
// "--update-verify" and "--update-config" let a person or a script compare versions, check an
// install folder and see the update configuration. Run before the application object and the
// journal exist; they print on standard output only and write nothing to the journal.
namespace AppUpdateCommands {

// What the modes take from the running copy; the live values unless a test gives its own.
struct Context {
    // This copy's version, as its program was built.
    QString version;
    // The running install folder and the folder the App Update folder lies in.
    std::function<QString()> thisApp;
    std::function<QString()> dataFolder;
    // Prints one item and its line end.
    std::function<void(const QString&)> print;
    // Runs the new copy's half of a hand-over and answers its status.
    std::function<int(const QString& oldApp, qint64 oldPid, const QString& thisApp)> finish;

    static Context live();
};

// The exit status when the second argument asks for one of the modes; nothing otherwise.
std::optional<int> runIfRequested(const QStringList& arguments, const Context& context = Context::live());

// A signed decimal 32-bit number: an optional sign, then digits only.
std::optional<qint32> processNumber(const QString& text);

} // namespace AppUpdateCommands

} // namespace Ferrow

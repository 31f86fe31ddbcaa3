#pragma once

#include "Ferrow/Brand/ViewEnv.h"
#include "Ferrow/Browser/BrowserDrafts.h"
#include "Ferrow/Compare/CompareModel.h"

#include <QColor>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

class QVBoxLayout;

namespace Ferrow {

class BrowserModel;
class BrandField;
class BrandLabel;
class CapsButton;
class CompareBar;
class CompareHost;
class SheetFrame;

// The sheet over a browser panel in which the user compares a folder of this computer with its copy on
// a remote, watches the run, reads the verdict and the files to look at, opens the report and, for a
// proven folder, confirms its move to the Trash. A view only: every state and operation is the model's,
// which the sheet makes once and keeps. Whenever the sheet goes away it stops a running comparison.
class CompareSheet final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CompareSheet)

public:
    static constexpr int sheetWidth = 720;
    // The label column of every row and field: 100 points, or what "This computer" with its symbol
    // needs when that is more.
    static int labelWidth();
    // The most problem lines drawn; the rest are in the report.
    static constexpr int problemLinesShown = 200;
    static constexpr int problemBoxMost = 190;

    // The window-modal sheet over `window`, its model made from the draft. The panel's sheet is cleared
    // when the user closes it.
    static SheetFrame* make(const ViewEnv& env, BrowserModel& browser, CompareHost& host,
                            const CompareDraft& draft, QWidget* window);
    // The same around a model already in some stage (pictures).
    static SheetFrame* make(const ViewEnv& env, BrowserModel& browser, std::unique_ptr<CompareModel> model,
                            QWidget* window);

    CompareSheet(const ViewEnv& env, BrowserModel& browser, std::unique_ptr<CompareModel> model,
                 QWidget* parent = nullptr);
    ~CompareSheet() override;

    CompareModel& model() const { return *m_model; }

    struct Heading {
        QString title;
        QString icon;
        std::optional<QColor> tint;
        bool operator==(const Heading&) const = default;
    };
    static Heading heading(const CompareModel& model);
    // "Comparing checksums   5 of 10 files" and the other progress words.
    static QString words(const RcloneKit::CompareProgress& progress);
    // The bar's share: none while counting or without a total.
    static std::optional<double> fraction(const RcloneKit::CompareProgress& progress);
    // "1,204 files, 3.2 GB. It stays in the Trash until you empty it."
    static QString confirmation(const RcloneKit::LocalScan& scan);
    // The lines of the problem list: each mark in capitals padded to the widest shown, then the path.
    static QStringList problemLines(const QList<RcloneKit::FileTree::Leaf>& leaves);
    // "and 1,300 more, in the report", or none when every leaf is shown.
    static std::optional<QString> moreLine(const QList<RcloneKit::FileTree::Leaf>& leaves);
    static int problemBoxHeight(const QList<RcloneKit::FileTree::Leaf>& leaves);

    // Presses what Return or Escape presses in the stage on show; false when the key does nothing.
    bool pressKey(int key);

protected:
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow();
    void rebuild();
    QString shape() const;
    void addSetup();
    void addRunning(const RcloneKit::CompareProgress& progress);
    void addDone(const RcloneKit::CompareResult& result);
    void addConfirm(const RcloneKit::CompareResult& result);
    void addFailed(const QString& sentence);
    void addTrashed();
    QWidget* places(const RcloneKit::CompareResult* result);
    QWidget* problemList(const QList<RcloneKit::FileTree::Leaf>& leaves);
    CapsButton* compareButton();
    void close();
    void chooseFolder();

    ViewEnv m_env;
    BrowserModel& m_browser;
    std::unique_ptr<CompareModel> m_model;
    QVBoxLayout* m_column = nullptr;
    QString m_shape;
    // The pieces a stage updates in place.
    QPointer<BrandLabel> m_pathBox;
    QPointer<BrandField> m_remoteField;
    QPointer<CapsButton> m_compare;
    QPointer<QWidget> m_compareRow;
    std::optional<std::pair<bool, QString>> m_compareState;
    QPointer<BrandLabel> m_words;
    QPointer<CompareBar> m_bar;
    bool m_toldTrashed = false;
};

} // namespace Ferrow

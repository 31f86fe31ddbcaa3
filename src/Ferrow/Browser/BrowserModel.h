#pragma once

#include "Ferrow/Browser/BrowserHost.h"
#include "Ferrow/Browser/BrowserSheet.h"
#include "Ferrow/Browser/LocalFolder.h"
#include "Ferrow/Services/Pickers.h"
#include "RcloneKit/Async/CancelToken.h"
#include "RcloneKit/Async/TaskOwner.h"
#include "RcloneKit/Core/RcloneError.h"
#include "RcloneKit/Listing/EntrySort.h"
#include "RcloneKit/Listing/ListSelection.h"
#include "RcloneKit/Listing/NameTwins.h"
#include "RcloneKit/Remotes/RemoteEntry.h"
#include "RcloneKit/Remotes/RemoteLocation.h"
#include "RcloneKit/Transfer/UploadSpec.h"

#include <QHash>
#include <QList>
#include <QMimeData>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <variant>

namespace Ferrow {

// How a panel reads a place; tests give their own to hold an answer back.
struct BrowserListers {
    std::function<QCoro::Task<QList<RcloneKit::RemoteEntry>>(
        RcloneKit::RcloneService, RcloneKit::RemoteLocation, RcloneKit::CancelToken)>
        remote;
    std::function<QCoro::Task<LocalFolder::Listing>(RcloneKit::RemoteLocation, RcloneKit::ContinuousClock&)>
        local;
    // The bytes this user may still write on the volume of a path of this computer. It blocks on the
    // file system (a hung network mount blocks it for long), so the panel calls it on a worker thread.
    std::function<std::optional<qint64>(const QString&)> freeSpace;
    // The bytes below a remote folder (rclone's "size"); throws when rclone cannot tell.
    std::function<QCoro::Task<qint64>(RcloneKit::RcloneService, RcloneKit::RemoteLocation,
                                      RcloneKit::CancelToken)>
        folderSize;

    // Moves an item of this computer, by its absolute path's own bytes, to the Trash; throws when it
    // stays where it is. Called on a worker thread, one item after the other.
    std::function<void(const QByteArray&)> trash;
    // Shows the items of this computer selected in the file manager.
    std::function<void(const QStringList&)> reveal;

    // rclone's "lsjson" for a remote, the disk itself for this computer, the freedesktop Trash and the
    // desktop's file manager.
    static BrowserListers standard();
};

// The whole state of one browser panel, the remote one or the one of this computer: its open place
// and history, its listing with a cache and a generation guard, the rows after filter and order, and
// the one sheet over it. Lives on the main thread; `changed` tells views that something they show may
// differ, `rowsChanged` that the rows did.
class BrowserModel final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BrowserModel)

public:
    // The journal calls the local side "mac".
    enum class Side { remote, local };

    // The listing phase of the open place.
    struct Phase {
        enum class Kind { failed, idle, loading, loaded };
        Kind kind = Kind::idle;
        // The sentence shown in the panel, for `failed`.
        QString text;

        static Phase failed(QString sentence) { return {Kind::failed, std::move(sentence)}; }
        static Phase idle() { return {Kind::idle, {}}; }
        static Phase loading() { return {Kind::loading, {}}; }
        static Phase loaded() { return {Kind::loaded, {}}; }
        bool operator==(const Phase&) const = default;
    };

    // The account whose status page the panel shows in place of its list.
    struct StatusAccount {
        QString id;
        QString title;
        bool operator==(const StatusAccount&) const = default;
    };

    using Sheet = BrowserSheet;
    using Instant = RcloneKit::ContinuousClock::Instant;

    // Where the New Folder sheet makes its folder: a place, and the unfolded folder whose rows show the
    // new folder (none for the panel's own list).
    struct NewFolderTarget {
        RcloneKit::RemoteLocation place;
        std::optional<QString> folder;
        bool operator==(const NewFolderTarget&) const = default;
    };

    // The rows of the last drag begun in this panel, and when it began.
    struct Dragging {
        QList<RcloneKit::RemoteEntry> entries;
        std::optional<Instant> at;
    };

    // A failed listing as the panel shows and journals it: the rclone error when it was one, the
    // sentence, and the journal's word for its cause.
    struct ListingFailure {
        std::optional<RcloneKit::RcloneError> error;
        QString sentence;
        QString word;
    };

    // Above this many entries a listing is arranged off the main thread.
    static constexpr qsizetype arrangeInPlaceUpTo = 3000;
    // The listing cache is emptied whole once it holds more places than this.
    static constexpr qsizetype cachedPlaces = 100;

    BrowserModel(BrowserHost& app, Side side, BrowserListers listers = BrowserListers::standard(),
                 QObject* parent = nullptr);
    ~BrowserModel() override;

    BrowserHost& app() const { return m_app; }
    Side side() const { return m_side; }
    QPointer<BrowserModel> partner;

    const std::optional<RcloneKit::RemoteLocation>& location() const { return m_location; }
    const std::optional<StatusAccount>& statusAccount() const { return m_statusAccount; }
    const QList<RcloneKit::RemoteEntry>& entries() const { return m_entries; }
    const QList<RcloneKit::RemoteEntry>& visible() const { return m_visible; }
    const QHash<QString, qint64>& folderSizes() const { return m_folderSizes; }
    const RcloneKit::NameNotes& nameNotes() const { return m_nameNotes; }
    const QSet<QString>& unfolded() const { return m_unfolded; }
    const QHash<QString, QList<RcloneKit::RemoteEntry>>& shownInside() const { return m_shownInside; }
    const QList<RcloneKit::RemoteEntry>& rows() const { return m_rows; }
    // For each row shown under an unfolded folder, that folder's id.
    const QHash<QString, QString>& holder() const { return m_holder; }
    const Phase& phase() const { return m_phase; }
    const std::optional<RcloneKit::RcloneError>& failure() const { return m_failure; }
    bool refreshing() const { return m_refreshing; }
    bool busy() const { return m_busy; }
    bool settling() const { return m_settling; }
    bool slow() const { return m_slow; }
    // Entries of the open folder the disk holds beyond what the panel was given.
    qint64 more() const { return m_more; }
    const RcloneKit::EntrySort& sort() const { return m_sort; }
    const QString& filter() const { return m_filter; }
    const RcloneKit::ListSelection& selection() const { return m_selection; }
    bool sharedRowChosen() const { return m_sharedRowChosen; }
    const std::optional<Sheet>& sheet() const { return m_sheet; }
    bool editingPath() const { return m_editingPath; }
    const QList<RcloneKit::RemoteLocation>& back() const { return m_back; }
    const QList<RcloneKit::RemoteLocation>& forward() const { return m_forward; }
    const QHash<RcloneKit::RemoteLocation, QList<RcloneKit::RemoteEntry>>& cache() const { return m_cache; }
    const QHash<QString, RcloneKit::RemoteLocation>& lastPlace() const { return m_lastPlace; }
    const std::optional<QString>& wantSelected() const { return m_wantSelected; }
    int focusListRequest() const { return m_focusListRequest; }
    int focusFilterRequest() const { return m_focusFilterRequest; }

    // Assigning the sort or the filter arranges the rows again, also with an equal value.
    void setSort(const RcloneKit::EntrySort& sort);
    void setFilter(const QString& filter);
    // A selection that names an entry ends the choice of the "Shared with me" row.
    void setSelection(const RcloneKit::ListSelection& selection);
    // Journals the sheet when it differs from the one shown; none closes it.
    void setSheet(const std::optional<Sheet>& sheet);
    void setEditingPath(bool editing);
    void setWantSelected(const std::optional<QString>& id);
    void setBusy(bool busy);
    void requestListFocus();
    void requestFilterFocus();

    // --- places and history ---

    // The place last opened on the remote in this run, else its top.
    void open(QString remote);
    // The one way to change the open place. By value: a caller's place often lies in the rows this
    // replaces (a double-clicked folder row).
    void go(RcloneKit::RemoteLocation place, bool recordHistory = true);
    void goBack();
    void goForward();
    // A path typed into the path bar; a message sheet says why not when it names nothing.
    void goToTyped(const QString& text);
    // At launch: the place saved in the settings; nothing when a place is open.
    void restoreLastPlace();
    // A removed remote leaves the history, the memory, the cache and the settings, and closes.
    void forget(const QString& remote);
    // Lists the open place again, without the cache.
    void refresh();
    void editOpenRemote();
    void removeOpenRemote();
    void renameOpenRemote();
    // None while the status page is shown.
    std::optional<QString> selectedRemote() const;
    void showStatus(const QString& id, const QString& title);

    // --- sign-in state of the open place ---

    bool signInExpired() const;
    bool signInRefused() const;
    bool canReach() const;
    std::optional<QString> signInRemote() const;
    void retryAfterSignIn();

    // --- the "Shared with me" row ---

    bool atSharedWithMeTop() const;
    bool showsSharedWithMeRow() const;
    void chooseSharedWithMeRow();

    // --- selection and keys ---

    // The chosen rows, in row order (children of unfolded folders where they are shown).
    QList<RcloneKit::RemoteEntry> selectedEntries() const;
    // The set the list view reports as its own selection.
    void choose(const QSet<QString>& ids);
    // A click on a row with the modifiers of that click's event: Ctrl adds or removes the row, Shift
    // takes the range from the anchor.
    void click(const RcloneKit::RemoteEntry& entry, Qt::KeyboardModifiers modifiers);
    // An arrow key: -1 up, +1 down; `extend` while Shift is held. Up from the first row chooses the
    // "Shared with me" row where it is shown.
    void move(int step, bool extend);
    // Home (`first`) or End.
    void moveToEdge(bool first, bool extend);
    void selectAll();
    // The characters of one keystroke, gathered into a name prefix while they come within a second.
    void typeAhead(const QString& characters);
    // Opens the one chosen folder, or the "Shared with me" view when its row is chosen.
    void openSelection();
    const QString& typed() const { return m_typed; }

    // --- comparing a folder with its copy on a remote ---

    // The Compare tool: works out the folder of this computer (the one folder chosen on the local
    // panel, else its open folder, else one the user picks) and the remote folder, and opens the
    // compare sheet on the remote panel. The local panel hands the call to its partner.
    void beginCompare();
    // Opens the compare sheet for `local` and the open remote folder (or its child of the same name).
    void requestCompare(const QString& local);
    // A folder of this computer went to the Trash behind the panels' backs (the compare sheet moved
    // it): the local panel lists its folder again, or, when it showed that folder or one inside it,
    // opens the folder that held it.
    void folderTrashed(const QString& folder);

    // --- the panel foot ---

    // The foot's texts, longest first; the foot shows the first that fits.
    QString summary();
    QString summaryShort();
    QString summaryShortest();
    // Only on the panel of this computer, once the free space of its folder is known.
    std::optional<QString> summaryWithSpace();
    // The bytes of the chosen files; none when no chosen entry carries a size.
    std::optional<qint64> selectedBytes() const;
    // Free space of the open folder's volume, read at most every five seconds per folder on a worker
    // thread: none until the first figure for a folder has come.
    std::optional<qint64> freeBytes();
    // Free space shown instead of reading the disk (pictures).
    void setSampleFreeBytes(std::optional<qint64> bytes);
    // A byte amount as the file list writes it: "Zero bytes", "1 byte", "999 bytes", "12 KB",
    // "1.5 MB", "2.34 GB" (powers of 1000).
    static QString byteText(qint64 bytes);

    // --- folders unfolded in place ---

    // Folders one every-level unfold may open below the clicked ones.
    static constexpr int everyLevelRemote = 200;
    static constexpr int everyLevelLocal = 1000;

    // Shows a shown folder row's children under it; `everyLevel` (Alt, or the "*" key) opens the
    // folders below too, level by level as their listings come, within the budget.
    void unfold(const RcloneKit::RemoteEntry& entry, bool everyLevel);
    // Folds the folder and every folder unfolded below it; a chosen row under it gives way to it.
    void fold(const RcloneKit::RemoteEntry& entry);
    // Right arrow: true when the key was used.
    bool unfoldChosen(bool everyLevel);
    // Left arrow: folds the chosen folders or goes up to the folder holding the chosen row.
    bool foldChosen();
    QList<RcloneKit::RemoteEntry> childRows(const RcloneKit::RemoteEntry& entry) const;
    // After a fresh listing of the open folder: drops unfolded folders that are gone, lists the others again.
    void relistUnfolded();
    // Arranges every unfolded child list again with the panel's sort and filter.
    void arrangeAllInside();
    // The unfolded folders in reach of the open folder, depth first.
    QList<RcloneKit::RemoteEntry> unfoldedEntries() const;
    QList<RcloneKit::RemoteLocation> unfoldedPlaces() const;
    const QSet<QString>& unfolding() const { return m_unfolding; }
    const RcloneKit::NameNotes& insideNotes() const { return m_insideNotes; }
    // For pictures: shows sample children without listing.
    void loadSampleInside(const RcloneKit::RemoteEntry& folder, const QList<RcloneKit::RemoteEntry>& entries);

    // --- folder sizes ---

    // Above this many places the size memory is emptied whole.
    static constexpr qsizetype cachedSizes = 5000;
    // Folders sized at once by one panel.
    static constexpr int sizersAtOnce = 2;

    // Sizes the folders of the listing on show afresh, when the setting "calculateAllSizes" is on;
    // with it off, the sizes shown go.
    void calculateSizes();
    // Newly listed children of an unfolded folder: their folders join the ones waiting.
    void sizeInside(const QList<RcloneKit::RemoteEntry>& children);
    // Ends the sizing run: its running sizers write nothing more.
    void stopSizing();
    // For pictures: shows the given sizes without sizing anything.
    void loadSampleSizes(const QHash<QString, qint64>& sizes);
    const QHash<RcloneKit::RemoteLocation, qint64>& sizeCache() const { return m_sizeCache; }
    const QList<RcloneKit::RemoteEntry>& sizeWaiting() const { return m_sizeWaiting; }
    int sizersRunning() const { return m_sizersRunning; }
    bool sizingStopped() const { return m_sizingStopped; }

    // --- listing ---

    // Lists the place: from memory shows its cached listing at once; otherwise what is shown stays
    // until the fresh listing replaces it. By value, as `go`: the rows it replaces may hold the place.
    void load(RcloneKit::RemoteLocation place, bool fromMemory);
    // What a failed listing shows, or none when it is to be ignored (a cancel); marks the root model's
    // password prompt and sign-in state on the way.
    std::optional<ListingFailure> listingFailure(std::exception_ptr error,
                                                 const RcloneKit::RemoteLocation& at);
    // The place's journal form: its rclone argument on the remote panel, its path on the local one.
    QString journalForm(const RcloneKit::RemoteLocation& place) const;

    // --- arranging and rows ---

    void rearrange();
    void rebuildRows();
    // The listed entries of the open folder (none) or of an unfolded folder.
    QList<RcloneKit::RemoteEntry> siblings(const std::optional<QString>& folder) const;
    // The name guard: true, with the message sheet set, when one of the entries shares its exact name
    // with another row of its own list, or, on the remote panel, when its path holds a name rclone
    // showed lossily (U+FFFD), which no rclone command would reach.
    bool refusesTwins(const QList<RcloneKit::RemoteEntry>& entries);

    // Lists the open place again when finished transfers may have changed it: the panel of this
    // computer after any, the remote panel when they changed its place or an unfolded folder.
    void transfersFinished();
    int seenFinished() const { return m_seenFinished; }
    // Makes the two panels each other's partner, and has both answer the transfer queue's finished
    // jobs, the remote panel first.
    static void link(BrowserModel& remotePanel, BrowserModel& localPanel);

    // --- folder operations ---

    // The name to use, trimmed of white space and line breaks; none when it is empty, "." or "..", or
    // holds a "/" (or a NUL), so no name reaches another folder.
    static std::optional<QString> validName(const QString& name);
    // Opens the New Folder sheet for the place `newFolderPlace()` names now.
    void requestNewFolder();
    // The New Folder sheet's confirmation.
    void createFolder(const QString& name);
    // Opens the Rename sheet for exactly one row (the chosen rows when none are given).
    void requestRename(const std::optional<QList<RcloneKit::RemoteEntry>>& entries = std::nullopt);
    // The Rename sheet's confirmation.
    void rename(const RcloneKit::RemoteEntry& entry, const QString& name);
    // Opens the delete sheet (the chosen rows when none are given); on this computer's panel it offers
    // a move to the Trash.
    void requestDelete(const std::optional<QList<RcloneKit::RemoteEntry>>& entries = std::nullopt);
    // The delete sheet's confirmation: a deletion job on a remote, the Trash on this computer.
    void confirmDelete(const QList<RcloneKit::RemoteEntry>& entries);
    // Takes rows out of the panel without a listing, and puts `adding` in the list that held the first
    // of them.
    void forget(const QSet<QString>& ids, std::optional<RcloneKit::RemoteEntry> adding);
    // Puts a row into the panel's own list (no folder) or an unfolded folder's, without a listing.
    void show(RcloneKit::RemoteEntry adding, const std::optional<QString>& folder);
    // Where a new folder would go now: beside the first chosen row.
    std::optional<NewFolderTarget> newFolderPlace() const;
    // The stored target while it still holds, else the open folder; clears the stored one.
    std::optional<NewFolderTarget> takeNewFolderTarget();
    const std::optional<NewFolderTarget>& newFolderTarget() const { return m_newFolderTarget; }

    // --- downloads, drags and drops ---

    // The Download command: into the folder open in this computer's panel, else the download folder,
    // else one the user picks.
    void download(const QList<RcloneKit::RemoteEntry>& entries);
    void downloadChoosingFolder(const QList<RcloneKit::RemoteEntry>& entries);
    void download(const QList<RcloneKit::RemoteEntry>& entries, const QString& folder);
    // A drag of a row begins: records the rows it stands for (the chosen rows when the row is among
    // them) and gives what it carries. Rows of this computer carry a file URL each; a remote row
    // carries nothing (none: no drag starts), since a file manager would take its path for a file of
    // this computer. The record is forgotten once the drag's data goes, when the drag has ended.
    std::unique_ptr<QMimeData> beginDrag(const RcloneKit::RemoteEntry& entry, Instant now);
    // URLs dropped on a panel, before they are uploaded: one URL of a drag of this computer's rows
    // within two minutes stands for every row of that drag. Anything that is no file of this
    // computer, "/" itself, or a path ending in "." or ".." is left out.
    QList<QUrl> filesDropped(const QList<QUrl>& urls, Instant now);
    const Dragging& dragging() const { return m_dragging; }
    // Shows rows of this computer selected in the file manager; nothing on the remote panel.
    void revealInFileManager(const QList<RcloneKit::RemoteEntry>& entries);

    // --- uploads ---

    // The Upload commands, for either panel: the rows chosen on this computer's panel, else the files
    // or the folder the user picks, into the remote panel's open place, through the upload sheet.
    void beginUpload(Pickers::Items pick);
    // This computer's panel's Upload item for its chosen rows.
    void uploadChosen(const QList<RcloneKit::RemoteEntry>& entries);
    // Opens the upload sheet for the items into the open place, or prefilled from `spec` (the status
    // panel's "again"), which carries its own place.
    void requestUpload(const QList<RcloneKit::LocalItem>& items,
                       const std::optional<RcloneKit::UploadSpec>& spec, bool startNow);
    // The upload sheet's start: keeps its choices as the next sheet's defaults, then uploads now as
    // plain jobs or hands an upload task to the task center.
    void send(const UploadLaterDraft& draft, const RcloneKit::RemoteLocation& to);
    // Uploads the files of this computer now into `into`, or the open place for none (which must take
    // uploads), once the disk threads have said which are folders: a refusal shows as a message sheet.
    // True when there was a file of this computer to send.
    bool upload(const QList<QUrl>& urls, const std::optional<RcloneKit::RemoteLocation>& into);
    // The remote panel with a place open, its sign-in good, and not at the top of Shared with me.
    bool takesUploads() const;
    // The path of an upload a URL stands for, without looking at the disk: a file URL only, never "/"
    // itself or a path ending in "." or "..", which would send the folder around or above it, nor a
    // path whose bytes are not valid UTF-8, whose text would name another item.
    static std::optional<QString> uploadPath(const QUrl& url);
    // The same as an item, a folder when the disk says so: it looks at the disk, so call it on the
    // disk threads.
    static std::optional<RcloneKit::LocalItem> uploadItem(const QUrl& url);

    // For pictures and the self-test: fill the panel without running anything.
    void loadSample(const RcloneKit::RemoteLocation& place, const QList<RcloneKit::RemoteEntry>& entries);
    void loadSampleFailure(const RcloneKit::RemoteLocation& place, const RcloneKit::RcloneError& error);

signals:
    void changed();
    void rowsChanged();

private:
    template <typename T> void update(T& field, T value)
    {
        if (field == value)
            return;
        field = std::move(value);
        emit changed();
    }
    void selectionChanged();
    QString sideWord() const;
    void savePlace(const RcloneKit::RemoteLocation& place);
    void foldAll();
    void clearListing();

    QCoro::Task<void> runListing(RcloneKit::RemoteLocation place, quint64 generation, bool fromMemory,
                                 qint64 startedNs, RcloneKit::CancelToken token);
    QCoro::Task<void> watchSlow(quint64 generation, RcloneKit::CancelToken token);
    void applyListing(const RcloneKit::RemoteLocation& place, QList<RcloneKit::RemoteEntry> entries,
                      qint64 more, bool fromMemory, qint64 startedNs);
    void applyFailure(const RcloneKit::RemoteLocation& place, const ListingFailure& failure,
                      qint64 startedNs);
    QCoro::Task<void> arrangeOffMain(QList<RcloneKit::RemoteEntry> entries, RcloneKit::EntrySort sort,
                                     QString filter, QHash<QString, qint64> sizes, quint64 epoch);
    QCoro::Task<void> notesOffMain(QList<RcloneKit::RemoteEntry> entries, quint64 epoch);
    // Absent notes keep the last ones, which are found apart.
    // `order`: the visible entries' index, when it was made with them.
    void takeArrangement(QList<RcloneKit::RemoteEntry> visible, std::optional<RcloneKit::NameNotes> notes,
                         std::optional<RcloneKit::ListOrder> order);
    QCoro::Task<void> typedLocal(QString path);
    QCoro::Task<void> restoreLocal(std::optional<QString> saved);
    qint64 nowNs() const;
    // The rows' ids in order with each id's row: made with a big arrangement, otherwise on first use
    // after the rows change.
    const RcloneKit::ListOrder& rowOrder() const;
    void startSizers();
    void listInside(const RcloneKit::RemoteEntry& entry);
    QCoro::Task<void> runInside(RcloneKit::RemoteEntry entry, quint64 epoch,
                                std::optional<RcloneKit::RcloneService> service,
                                RcloneKit::CancelToken token);
    // `thenBelow`: once placed, the every-level step runs for the folder.
    void arrangeInside(const QString& id, bool layOut, bool thenBelow);
    QCoro::Task<void> arrangeInsideOffMain(QString id, QList<RcloneKit::RemoteEntry> children,
                                           RcloneKit::EntrySort sort, QString filter,
                                           QHash<QString, qint64> sizes, quint64 epoch,
                                           RcloneKit::CancelToken token, bool thenBelow);
    void placeInside(const QString& id, QList<RcloneKit::RemoteEntry> arranged, RcloneKit::NameNotes notes,
                     bool layOut);
    void unfoldBelow(const QString& id);
    void foldBack(const RcloneKit::RemoteEntry& entry, std::exception_ptr error);
    QStringList rowsUnder(const QString& id) const;
    bool showsRow(const QString& id) const;
    QCoro::Task<void> runSizer(std::optional<RcloneKit::RcloneService> service, quint64 round,
                               quint64 generation, RcloneKit::CancelToken token);
    void sizeArrived(const RcloneKit::RemoteEntry& folder, qint64 bytes, quint64 generation);
    void showSizes(QHash<QString, qint64> sizes);
    QString selectedSize() const;
    void readFreeSpace(const QString& path);
    bool refusesTop(const QList<RcloneKit::RemoteEntry>& entries);
    QString twinsSentence(const QString& name) const;
    // Rows of this computer whose names are not valid UTF-8 (see RemoteEntry::native) go nowhere by
    // their text: true, with the message sheet set, when one of the entries is such a row.
    bool refusesNative(const QList<RcloneKit::RemoteEntry>& entries);
    bool inSharedWithMeTop();
    bool nameTaken(const QList<RcloneKit::RemoteEntry>& list, const QString& name, const QString* except,
                   Qt::CaseSensitivity cs);
    void operationStarted();
    void operationEnded();
    QCoro::Task<void> runNewFolder(RcloneKit::RcloneService service, NewFolderTarget target,
                                   RcloneKit::RemoteEntry row, RcloneKit::CancelToken token);
    QCoro::Task<void> runRename(RcloneKit::RcloneService service, RcloneKit::RemoteEntry entry,
                                RcloneKit::RemoteLocation parent, QString name, RcloneKit::CancelToken token);
    void createFolderLocal(const QString& name);
    void renameLocal(const RcloneKit::RemoteEntry& entry, const QString& name);
    // The folder and the checked name a typed rename goes to, the sheet closed; none when the name is
    // refused (the sheet says why), unchanged or taken.
    std::optional<std::pair<RcloneKit::RemoteLocation, QString>>
    renameTarget(const RcloneKit::RemoteEntry& entry, const QString& typed);
    void trashLocal(const QList<RcloneKit::RemoteEntry>& entries);
    // The downloads, drops and picks whose checks read the disk, on the disk threads under the bound.
    QCoro::Task<void> downloadIntoFirstFolder(QList<RcloneKit::RemoteEntry> entries, QStringList folders);
    QCoro::Task<void> downloadInto(QList<RcloneKit::RemoteEntry> entries, QString folder);
    // The items the URLs stand for; none when the disk did not answer within the bound.
    QCoro::Task<std::optional<QList<RcloneKit::LocalItem>>> lookAtItems(QList<QUrl> urls);
    QCoro::Task<void> uploadPicked(QList<QUrl> chosen);
    QCoro::Task<void> uploadLooked(QList<QUrl> urls, RcloneKit::RemoteLocation target);
    static QString itemsLateWords();
    void deleteLocalForGood(const QList<RcloneKit::RemoteEntry>& entries);
    void deleteOnRemote(const QList<RcloneKit::RemoteEntry>& entries);
    void relistIfShown(const RcloneKit::RemoteLocation& place);

    BrowserHost& m_app;
    const Side m_side;
    BrowserListers m_listers;

    std::optional<RcloneKit::RemoteLocation> m_location;
    std::optional<StatusAccount> m_statusAccount;
    QList<RcloneKit::RemoteEntry> m_entries;
    QList<RcloneKit::RemoteEntry> m_visible;
    std::optional<RcloneKit::ListOrder> m_visibleOrder;
    QHash<QString, qint64> m_folderSizes;
    RcloneKit::NameNotes m_nameNotes;
    QSet<QString> m_unfolded;
    QHash<QString, QList<RcloneKit::RemoteEntry>> m_inside;
    QHash<QString, QList<RcloneKit::RemoteEntry>> m_shownInside;
    QList<RcloneKit::RemoteEntry> m_rows;
    mutable std::optional<RcloneKit::ListOrder> m_rowOrder;
    QHash<QString, QString> m_holder;
    Phase m_phase;
    std::optional<RcloneKit::RcloneError> m_failure;
    std::optional<QString> m_lastFailure;
    bool m_refreshing = false;
    bool m_busy = false;
    bool m_settling = false;
    bool m_slow = false;
    qint64 m_more = 0;
    RcloneKit::EntrySort m_sort;
    QString m_filter;
    RcloneKit::ListSelection m_selection;
    bool m_sharedRowChosen = false;
    std::optional<Sheet> m_sheet;
    bool m_editingPath = false;
    QList<RcloneKit::RemoteLocation> m_back;
    QList<RcloneKit::RemoteLocation> m_forward;
    QHash<RcloneKit::RemoteLocation, QList<RcloneKit::RemoteEntry>> m_cache;
    QHash<QString, RcloneKit::RemoteLocation> m_lastPlace;
    RcloneKit::CancelToken m_loadCancel;
    RcloneKit::CancelToken m_slowCancel;
    // Raised by every arrangement; a background arrangement writes only under its own.
    quint64 m_arrangeEpoch = 0;
    // The parts of the arrangement under way off the main thread: the panel settles when both are in.
    bool m_arranging = false;
    bool m_findingNotes = false;
    quint64 m_generation = 0;
    // Raised by every typed path and restore, so only the last check of the disk goes on.
    quint64 m_placeAsk = 0;
    std::optional<QString> m_wantSelected;
    int m_focusListRequest = 0;
    int m_focusFilterRequest = 0;
    QString m_typed;
    std::optional<qint64> m_typedAtNs;
    std::optional<qint64> m_sampleFreeBytes;
    struct FreeRead {
        QString path;
        qint64 atNs = 0;
        std::optional<qint64> bytes;
    };
    std::optional<FreeRead> m_freeCache;
    // The folder whose free space is being read, so a foot painted often starts one read.
    std::optional<QString> m_freeReading;
    QSet<QString> m_unfolding;
    QHash<QString, RcloneKit::NameNotes> m_notesInside;
    RcloneKit::NameNotes m_insideNotes;
    QHash<QString, RcloneKit::CancelToken> m_unfoldTasks;
    QHash<QString, RcloneKit::CancelToken> m_arrangeInsideTasks;
    QSet<QString> m_everyLevel;
    int m_everyLevelLeft = 0;
    // Raised by foldAll(); a child listing or arrangement started under an older one is dropped.
    quint64 m_unfoldEpoch = 0;
    QHash<RcloneKit::RemoteLocation, qint64> m_sizeCache;
    QList<RcloneKit::RemoteEntry> m_sizeWaiting;
    int m_sizersRunning = 0;
    // Raised by every stop; a sizer of an earlier run writes nothing.
    quint64 m_sizingRound = 0;
    bool m_sizingStopped = false;
    // The sizers of the current run stop on it.
    RcloneKit::CancelToken m_sizingCancel;
    std::optional<NewFolderTarget> m_newFolderTarget;
    Dragging m_dragging;
    // Raised by every drag, so the end of an older one leaves a newer record alone.
    quint64 m_dragSerial = 0;
    int m_seenFinished = 0;
    // Folder operations running now; `busy` while any does.
    int m_operations = 0;
    bool m_closing = false;
    // Last, so it goes first: its drain ends the rclone commands of folder operations while every
    // other member still stands, and their cancelled ends touch nothing.
    RcloneKit::TaskOwner m_tasks;
};

} // namespace Ferrow

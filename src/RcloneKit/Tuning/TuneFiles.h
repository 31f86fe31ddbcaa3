#pragma once

#include "RcloneKit/Util/SecureRandom.h"

#include <QFuture>
#include <QString>
#include <QStringView>
#include <exception>
#include <memory>

// The local files of a speed test: where its scratch lives, the random piece every test file is cut
// from, and the test files themselves. Making many large files costs one write: every file after the
// first shares the first one's blocks (a hard link, else a reflink), so the disk holds one file's
// bytes however many files a step sends. Blocking file-system work: call it away from the main thread.
namespace RcloneKit::TuneFiles {

// A local file the test could not make: the system's error number and its words.
class FileError final : public std::exception {
public:
    FileError(int code, QString text);
    int code() const { return m_code; }
    const QString& text() const { return m_text; }
    // The disk or the user's quota is full.
    bool isFull() const;
    const char* what() const noexcept override { return m_what.constData(); }

private:
    int m_code = 0;
    QString m_text;
    QByteArray m_what;
};

// The random source failed: the piece cannot be made.
struct RandomFailed final : std::exception {
    const char* what() const noexcept override { return "The random source failed."; }
};

// The bytes of the random piece.
inline constexpr qint64 pieceBytes = qint64(64) << 20;
// What a step must leave free on the scratch volume beyond its own files.
inline constexpr qint64 spareBytes = qint64(256) << 20;

// "$XDG_CACHE_HOME/Ferrow/tune": on the disk, not in /tmp, which is often memory, where a test file of
// gigabytes would crowd out the machine's own memory.
QString scratchFolder();

// "f000.bin", "f001.bin", … for the file of that number.
QString fileName(int number);

// `count` bytes from the source; throws RandomFailed when it fails.
QByteArray randomBytes(qint64 count, const SecureRandom::Source& source = &SecureRandom::fill);

// Makes the folder (and its missing parents) for this user alone, then the piece file in it from the
// source's bytes. Throws FileError or RandomFailed.
void writePiece(const QString& folder, const QString& pieceName,
                const SecureRandom::Source& source = &SecureRandom::fill);

// Makes `count` files of `bytes` bytes each in `folder` (made when missing): the first written from the
// piece again and again (read mapped, never copied into memory), the others sharing its blocks.
// Nothing is written for a size of 0 or less. Every test file is the same run of piece after piece cut
// to its size, so a first file kept from an earlier try (`stock`, when it exists) becomes this one's:
// moved into place and cut shorter, or written on from where it ends. Throws FileError.
// A file written ahead (`ahead`, see Ahead) serves the same way; of the two, the one that spares the
// most writing is taken.
void makeFiles(const QString& folder, int count, qint64 bytes, const QString& piece,
               const QString& stock = QString(), const QString& ahead = QString());

// Keeps the first file of a try's folder as the stock of the next try's files (see makeFiles); false
// when there is none to keep.
bool keepFirst(const QString& folder, const QString& stock);

// Removes a folder with everything in it on a worker thread; the future holds whether it is gone.
QFuture<bool> removeLater(const QString& folder);

// A file of the run of pieces written on a worker thread while a try runs, so that the bigger file a
// later try may need is mostly there when it is wanted. Only speculation: a failure just ends it, and
// makeFiles writes whatever is still missing.
class Ahead {
public:
    Ahead(QString path, QString piece);
    // Stops the writing and waits for it.
    ~Ahead();
    Ahead(const Ahead&) = delete;
    Ahead& operator=(const Ahead&) = delete;

    const QString& path() const { return m_path; }
    // Writes on toward `target` bytes in the background; nothing while it writes already.
    void start(qint64 target);
    // Stops the writing and waits for the write under way (a few MiB); the file's size then, 0 when
    // there is none. Blocks: call it away from the main thread.
    qint64 stop();
    // Waits until the writing has ended by itself; the file's size then. Blocks.
    qint64 wait();

private:
    struct State;
    QString m_path;
    QString m_piece;
    std::shared_ptr<State> m_state;
};

} // namespace RcloneKit::TuneFiles

#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QUrl>

#include <optional>

// What it takes to continue a body that broke off: where it came from, the server's validator
// for it (sent back in If-Range) and the length of the whole body.
struct ResumeFacts {
    QUrl location;
    QByteArray validator;
    qint64 total = 0;
};

// Where a kept body continues: after `offset` bytes, if the server still has the same file.
struct Continuation {
    qint64 offset = 0;
    ResumeFacts facts;
};

// The one partial file of the package, under a fixed hidden name beside the package's target
// (so that placing the package is a rename), and a small companion file with its ResumeFacts.
// Only these two names are ever written: a killed run leaves at most these two files, and the
// next run, of this process or another, continues them or removes them. Used on the download
// thread only.
class PartialDownload {
public:
    explicit PartialDownload(const QString &folder);

    QString path() const { return body.fileName(); }

    // The continuation that a request for `location` may ask for. A partial that cannot be
    // continued for it (no facts, other location, a validator that is not strong, nothing kept
    // or everything kept) is removed with its facts, and there is none.
    std::optional<Continuation> continuationFor(const QUrl &location);

    // Opens the partial empty, for a body from its beginning. With facts the body may be
    // continued after a break; without them it may not, and no facts stay behind.
    bool startOver(const std::optional<ResumeFacts> &facts);
    // Opens the partial to append to what it holds.
    bool continueAfter(qint64 offset);

    bool write(const char *data, qint64 size);
    // The file system's text for the last failure to open or write.
    QString errorString() const { return failure; }

    // Whether a break now leaves something the next run can continue.
    bool canContinueAfterBreak() const { return continuable; }

    void close() { body.close(); }
    // Before the body is moved into place: it is complete, nothing is left to continue.
    void forgetFacts();
    // Removes the partial and its facts.
    void discard();

    // The validator that a response offers for continuing its body: a strong ETag, or else
    // Last-Modified; none for a weak ETag alone, no validator, or one unfit for a header.
    static std::optional<QByteArray> strongValidator(const QByteArray &etag, const QByteArray &lastModified);

private:
    bool writeFacts(const ResumeFacts &facts);
    std::optional<ResumeFacts> readFacts() const;

    QFile body;
    QString factsPath;
    QString failure;
    bool continuable = false;
};

#pragma once

#include <QString>

#include <exception>

// The workflow's own failure. It carries its raiser's message unchanged; errorDescription()
// is the whole text the user reads.
class InstallerError : public std::exception {
public:
    enum class Kind { downloadFailed, verificationFailed, launchFailed };

    static InstallerError downloadFailed(QString message) { return {Kind::downloadFailed, std::move(message)}; }
    static InstallerError verificationFailed(QString message) { return {Kind::verificationFailed, std::move(message)}; }
    static InstallerError launchFailed(QString message) { return {Kind::launchFailed, std::move(message)}; }

    Kind kind() const { return kind_; }
    const QString &message() const { return message_; }
    QString errorDescription() const;

    const char *what() const noexcept override { return "InstallerError"; }

private:
    InstallerError(Kind kind, QString message) : kind_(kind), message_(std::move(message)) {}

    Kind kind_;
    QString message_;
};

// An error of a platform service (file system, child process, ...), carrying that service's
// own localized description, which reaches the user unchanged.
class PlatformError : public std::exception {
public:
    explicit PlatformError(QString description) : description_(std::move(description)) {}

    const QString &localizedDescription() const { return description_; }
    const char *what() const noexcept override { return "PlatformError"; }

private:
    QString description_;
};

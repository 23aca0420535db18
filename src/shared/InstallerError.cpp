/*
 * Builds the text the user reads: download and verification failures get a heading, launch
 * failures stand as raised.
 */
#include "shared/InstallerError.h"

QString InstallerError::errorDescription() const
{
    switch (kind_) {
    case Kind::downloadFailed: return QStringLiteral("Download fehlgeschlagen: ") + message_;
    case Kind::verificationFailed: return QStringLiteral("Die Signaturprüfung ist fehlgeschlagen:\n") + message_;
    case Kind::launchFailed: return message_;
    }
    Q_UNREACHABLE();
}

/*
 * Rethrows the stored error so that the catch clauses can choose its text by type, the last one
 * taking whatever the others leave. The pointer must hold an exception, since rethrowing a null
 * one is undefined.
 */
#include "workflow/UserFacingDescription.h"

#include "shared/InstallerError.h"

#include <QCoreApplication>

QString userFacingDescription(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const InstallerError &e) {
        return e.errorDescription();
    } catch (const PlatformError &e) {
        return e.localizedDescription();
    } catch (const std::bad_alloc &) {
        return QStringLiteral("Nicht genügend Arbeitsspeicher.");
    } catch (...) {
        return QStringLiteral("Unbekannter Fehler.");
    }
}

QString launchRefusedText()
{
    return QStringLiteral("Installer.app konnte nicht gestartet werden.");
}

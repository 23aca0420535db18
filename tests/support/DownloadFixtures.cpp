/*
 * Runs a single download session and turns what it reports into values a test can compare. The
 * session's callbacks post fractions and outcome texts to the GUI thread, where fetch() gathers
 * them in a shared record while it turns the event loop. A leading mark in the text tells a stored
 * package from a failure, and the accessors of the record rely on it.
 */
#include "DownloadFixtures.h"

#include "Wait.h"
#include "download/DownloadProgressDelegate.h"
#include "download/DownloadSession.h"
#include "shared/GuiThread.h"
#include "ui/GermanPlatformTexts.h"
#include "workflow/UserFacingDescription.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibraryInfo>

#include <memory>

bool useOnlyTheProgramsGermanTexts()
{
    const QString qtTranslations = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    return qtTranslations == QStringLiteral("/nonexistent/qt-translations") && !QFileInfo::exists(qtTranslations)
           && installGermanPlatformTexts(*QCoreApplication::instance());
}

QStringList folderContents(const TestPlace &place)
{
    return QDir(place.downloads()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

namespace {
const QString storedMark = QStringLiteral("stored ");
}

QString Fetched::stored() const
{
    // The mark is cut off again: "stored /a/b.pkg" gives "/a/b.pkg". Two outcomes, or none, give
    // an empty string just as a failure does.
    return outcomes.size() == 1 && outcomes.first().startsWith(storedMark) ? outcomes.first().mid(storedMark.size())
                                                                           : QString();
}

QString Fetched::failure() const
{
    return outcomes.size() == 1 && !outcomes.first().startsWith(storedMark)
               ? outcomes.first()
               : QStringLiteral("<not one failure: %1>").arg(outcomes.join(u" | "));
}

Fetched fetch(const InstallerEnvironment &environment)
{
    auto fetched = std::make_shared<Fetched>(); // touched on this thread only
    auto delegate = std::make_shared<DownloadProgressDelegate>(
        [fetched](double fraction) { postToGuiThread([fetched, fraction] { fetched->fractions << fraction; }); },
        [fetched](DownloadOutcome outcome) {
            // The text is settled before posting, so only a string crosses to the GUI thread, not
            // the exception.
            QString told;
            if (const auto *stored = std::get_if<QString>(&outcome))
                told = storedMark + *stored;
            else if (const auto *required = std::get_if<ProxyLoginRequired>(&outcome))
                told = QStringLiteral("login asked by ") + required->request.proxyName();
            else
                told = userFacingDescription(std::get<std::exception_ptr>(outcome));
            postToGuiThread([fetched, told] { fetched->outcomes << told; });
        });
    // The delegate is moved into the session below, so no reference kept here can hold off its
    // expiry.
    const std::weak_ptr<DownloadProgressDelegate> watched = delegate;
    {
        DownloadSession session(environment.session, std::move(delegate));
        session.startDownloadTask(environment.downloadLocation());
    }
    waitUntil([&] { return watched.expired(); }, std::chrono::seconds(30), QStringLiteral("the session's end"));
    // The delegate can expire while reports it posted are still queued; without this turn the last
    // outcome could be missing from the copy returned.
    QCoreApplication::processEvents(); // its last postings
    return *fetched;
}

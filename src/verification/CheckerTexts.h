#pragma once

#include <QString>

#include <chrono>

// Every sentence the signature check tells the user, in German, in one place.
namespace checkerText {

// The checker at `checker` did not start, for the reason the error number gives.
QString notStarted(const QString &checker, int errorNumber);
// It did not answer within `timeLimit` and was stopped; the package was not judged.
QString silent(std::chrono::milliseconds timeLimit);
// It refused the package without a word.
QString unknownFailure();
// Follows the start of a report that was too long: `leftOut` bytes of it are not shown.
QString reportCut(qint64 leftOut);
// Comes before the report of a package signed by another team than `expectedTeamID`.
QString wrongTeam(const QString &expectedTeamID);

} // namespace checkerText

#pragma once

#include <QString>

// Whether the first certificate-chain entry of a signature checker's report (the first
// trimmed line that begins with "1. ") is a Developer ID Installer certificate of the team.
bool leafSignerMatchesTeam(QStringView in, QStringView teamID);

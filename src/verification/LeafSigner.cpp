#include "verification/LeafSigner.h"

#include <optional>

namespace {

bool isLineBreak(QChar c)
{
    switch (c.unicode()) {
    case 0x000A:
    case 0x000B:
    case 0x000C:
    case 0x000D:
    case 0x0085:
    case 0x2028:
    case 0x2029: return true;
    default: return false;
    }
}

// Tab and the Unicode space separators (the no-break space among them); line breaks are not
// whitespace here.
bool isBlank(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QStringView trimmed(QStringView line)
{
    while (!line.isEmpty() && isBlank(line.front()))
        line = line.sliced(1);
    while (!line.isEmpty() && isBlank(line.back()))
        line.chop(1);
    return line;
}

// A CR LF pair yields an empty piece between its two breaks, and empty pieces are skipped, so
// splitting at every break character alone treats the pair as one break.
std::optional<QStringView> firstChainEntry(QStringView report)
{
    qsizetype begin = 0;
    while (begin < report.size()) {
        qsizetype end = begin;
        while (end < report.size() && !isLineBreak(report[end]))
            ++end;
        if (end > begin) {
            const QStringView line = trimmed(report.sliced(begin, end - begin));
            if (line.startsWith(u"1. "))
                return line;
        }
        begin = end + 1;
    }
    return std::nullopt;
}

} // namespace

bool leafSignerMatchesTeam(QStringView in, QStringView teamID)
{
    const std::optional<QStringView> leaf = firstChainEntry(in);
    if (!leaf || !leaf->startsWith(u"1. Developer ID Installer: "))
        return false;
    return leaf->endsWith(QStringLiteral("(%1)").arg(teamID));
}

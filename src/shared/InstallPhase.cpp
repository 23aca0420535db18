/*
 * Compares two installation phases and writes one out as text. operator== checks the variant's
 * case first, then visits the left value and lets overload resolution choose the payloadsEqual for
 * that case.
 */
#include "shared/InstallPhase.h"

#include "shared/Overloaded.h"

namespace {

bool payloadsEqual(const InstallPhase::Downloading &a, const InstallPhase::Downloading &b)
{
    return a.progress == b.progress;
}

bool payloadsEqual(const InstallPhase::Failed &a, const InstallPhase::Failed &b)
{
    // "ü" as one character equals "u" followed by a combining diaeresis, since both decompose
    // alike.
    return a.message.normalized(QString::NormalizationForm_D) == b.message.normalized(QString::NormalizationForm_D);
}

// Catches the cases without data. A new case that carries data needs its own overload, or its
// values would always compare equal.
template <typename Case> bool payloadsEqual(const Case &, const Case &)
{
    return true;
}

} // namespace

bool operator==(const InstallPhase &a, const InstallPhase &b)
{
    if (a.value().index() != b.value().index())
        return false;
    return std::visit(
        [&b](const auto &left) {
            using Case = std::decay_t<decltype(left)>;
            // std::get cannot throw here, because the indexes were found equal above.
            return payloadsEqual(left, std::get<Case>(b.value()));
        },
        a.value());
}

QString describe(const InstallPhase &phase)
{
    return std::visit(Overloaded{
                          [](const InstallPhase::Idle &) { return QStringLiteral("idle"); },
                          [](const InstallPhase::Downloading &d) {
                              // 17 significant digits keep different doubles apart: 0.1 prints as
                              // 0.10000000000000001.
                              return QStringLiteral("downloading(%1)").arg(d.progress, 0, 'g', 17);
                          },
                          [](const InstallPhase::Verifying &) { return QStringLiteral("verifying"); },
                          [](const InstallPhase::Launching &) { return QStringLiteral("launching"); },
                          [](const InstallPhase::Done &) { return QStringLiteral("done"); },
                          [](const InstallPhase::Failed &f) { return QStringLiteral("failed(%1)").arg(f.message); },
                      },
                      phase.value());
}

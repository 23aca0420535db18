#include "ui/AccessibleRoles.h"

#include "ui/PhaseBlocks.h"
#include "ui/Spinner.h"
#include "ui/Symbols.h"

#include <QAccessibleWidget>

namespace {

QAccessibleInterface *accessibleFor(const QString &, QObject *object)
{
    if (auto *spinner = qobject_cast<Spinner *>(object))
        return new QAccessibleWidget(spinner, QAccessible::Animation);
    if (auto *symbol = qobject_cast<StatusSymbol *>(object))
        return new QAccessibleWidget(symbol, QAccessible::Graphic);
    if (auto *block = qobject_cast<PhaseBlock *>(object))
        return new QAccessibleWidget(block, QAccessible::AlertMessage);
    return nullptr;
}

} // namespace

void installAccessibleRoles()
{
    static const bool installed = [] {
        QAccessible::installFactory(accessibleFor);
        return true;
    }();
    Q_UNUSED(installed);
}

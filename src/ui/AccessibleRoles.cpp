/*
 * Supplies the accessibility interfaces for the program's painted widgets, phase blocks and
 * heading. Once installAccessibleRoles has registered accessibleFor, Qt calls it when an object's
 * interface is first asked for and then keeps the result. The two marks are dynamic properties
 * read at different times: the heading mark when the interface is created, the hidden mark each
 * time a block's children are listed.
 */
#include "ui/AccessibleRoles.h"

#include "ui/PercentageText.h"
#include "ui/PhaseBlocks.h"
#include "ui/Spinner.h"
#include "ui/Symbols.h"

#include <QAccessibleWidget>
#include <QLabel>

#include <cmath>
#include <limits>

namespace {

const char headingMark[] = "accessibleHeading";
const char hiddenMark[] = "hiddenFromScreenReaders";

// A phase block: an alert whose children are the ones screen readers should find.
class PhaseBlockAccessible : public QAccessibleWidget {
public:
    explicit PhaseBlockAccessible(PhaseBlock *block) : QAccessibleWidget(block, QAccessible::AlertMessage) {}

    int childCount() const override { return int(readChildren().size()); }
    QAccessibleInterface *child(int index) const override
    {
        // Count, lookup and index all go through readChildren, so they agree: with the second of
        // three children hidden, childCount() is 2 and child(1) is the third widget.
        const QList<QWidget *> children = readChildren();
        return index >= 0 && index < children.size() ? QAccessible::queryAccessibleInterface(children[index]) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        // A null child, or one that is hidden or not a direct child, gives -1.
        return child ? int(readChildren().indexOf(qobject_cast<QWidget *>(child->object()))) : -1;
    }

private:
    QList<QWidget *> readChildren() const
    {
        QList<QWidget *> children;
        // Deeper widgets are reached through their own parent's interface; child windows such as
        // dialogs are not part of the block's content.
        for (QWidget *child : widget()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (!child->isWindow() && !child->property(hiddenMark).toBool())
                children << child;
        return children;
    }
};

// The download bar, whose value is the true percentage, not the floor the bar shows.
class DownloadBarAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit DownloadBarAccessible(DownloadBar *bar) : QAccessibleWidget(bar, QAccessible::ProgressBar) {}

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // Without this cast Qt would not find the value methods below.
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text kind) const override
    {
        return kind == QAccessible::Value ? percentageText(bar()->progress()) : QAccessibleWidget::text(kind);
    }
    QVariant currentValue() const override
    {
        // Truncated, not rounded: 0.999 gives 99. Progress is not clamped, so 1.5 gives 150, above
        // the maximum.
        const double hundredfold = std::trunc(bar()->progress() * 100);
        // Converting NaN, infinity or a number beyond int's range would be undefined, so those
        // read as 0.
        const bool fits = std::isfinite(hundredfold) && std::abs(hundredfold) <= std::numeric_limits<int>::max();
        return fits ? int(hundredfold) : 0;
    }
    void setCurrentValue(const QVariant &) override {}
    QVariant maximumValue() const override { return 100; }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }

private:
    DownloadBar *bar() const { return static_cast<DownloadBar *>(widget()); }
};

QAccessibleInterface *accessibleFor(const QString &, QObject *object)
{
    if (auto *spinner = qobject_cast<Spinner *>(object))
        return new QAccessibleWidget(spinner, QAccessible::Animation);
    if (auto *symbol = qobject_cast<StatusSymbol *>(object))
        return new QAccessibleWidget(symbol, QAccessible::Graphic);
    if (auto *block = qobject_cast<PhaseBlock *>(object))
        return new PhaseBlockAccessible(block);
    if (auto *bar = qobject_cast<DownloadBar *>(object))
        return new DownloadBarAccessible(bar);
    if (auto *label = qobject_cast<QLabel *>(object); label && label->property(headingMark).toBool())
        return new QAccessibleWidget(label, QAccessible::Heading);
    // Null passes the object on to Qt's other factories, so an unmarked label keeps its ordinary
    // role.
    return nullptr;
}

} // namespace

void installAccessibleRoles()
{
    // Each ContentView calls this; the static's initialiser registers the factory only the first
    // time.
    static const bool installed = [] {
        QAccessible::installFactory(accessibleFor);
        return true;
    }();
    Q_UNUSED(installed);
}

void markAsHeading(QLabel &label)
{
    label.setProperty(headingMark, true);
}

void hideFromScreenReaders(QWidget &widget)
{
    // ContentView's spoken text walks the same child list, so the widget is left out there too.
    widget.setProperty(hiddenMark, true);
}

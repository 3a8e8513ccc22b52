/*
 * Tells assistive technology the name and value of progress bars. Once installed, the factory
 * builds a ProgressAccessible for each object that declares the marker property and leaves the
 * others to Qt's remaining factories. The accessible keeps no copy of the bar's state: it reads
 * the QML properties when asked, and announces a change when "value" changes.
 */
#include "app/browser/progress_accessible.h"

#include "app/accessibility/quick_item_accessible.h"

#include <QAccessibleValueInterface>
#include <QQuickItem>

#include <memory>

namespace {

// Does two jobs: its presence selects the bar, and its text is the accessible name.
constexpr auto nameProperty = "progressAccessibleName";

class ProgressAccessible : public QuickItemAccessible, public QAccessibleValueInterface
{
public:
    explicit ProgressAccessible(QQuickItem *bar)
        : QuickItemAccessible(bar)
        , m_valueWatch(std::make_unique<PropertyWatch>(bar, "value", [bar] {
            // The event can live on the stack, as updateAccessibility does not take ownership of
            // it.
            QAccessibleValueChangeEvent changed(bar, bar->property("value"));
            QAccessible::updateAccessibility(&changed);
        }))
    {
    }

    QAccessible::Role role() const override { return QAccessible::ProgressBar; }
    QAccessible::State state() const override { return itemState(); }
    QString text(QAccessible::Text kind) const override
    {
        switch (kind) {
        case QAccessible::Name:
            return item()->property(nameProperty).toString();
        // The value is read as a fraction, so 0.256 is told as "26 %"; a bar with a range other
        // than 0 to 1 would be told wrongly.
        case QAccessible::Value:
            // A bar that runs to and fro tells no value.
            return indeterminate() ? QString() : QStringLiteral("%1 %").arg(qRound(currentValue().toDouble() * 100));
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString &) override {}
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // Checked on each request, so a bar offers its value interface only while it has a value
        // to tell. The cast matters: the value interface is the second base, at another address
        // than the object's start.
        if (type == QAccessible::ValueInterface && !indeterminate())
            return static_cast<QAccessibleValueInterface *>(this);
        return nullptr;
    }

    QVariant currentValue() const override { return item()->property("value"); }
    // Read only: a progress bar is told its value by the download.
    void setCurrentValue(const QVariant &) override {}
    QVariant maximumValue() const override { return item()->property("to"); }
    QVariant minimumValue() const override { return item()->property("from"); }
    QVariant minimumStepSize() const override { return 0.0; }

private:
    bool indeterminate() const { return item()->property("indeterminate").toBool(); }

    std::unique_ptr<PropertyWatch> m_valueWatch;
};

// Qt asks the factories installed last first; this one is installed after Qt Quick's.
QAccessibleInterface *progressFactory(const QString &, QObject *object)
{
    // Null makes Qt try the next factory.
    if (!accessibility::declares(object, nameProperty))
        return nullptr;
    return new ProgressAccessible(qobject_cast<QQuickItem *>(object));
}

} // namespace

void downloadprogress::installAccessibility()
{
    QAccessible::installFactory(&progressFactory); // Qt ignores a factory it already has
}

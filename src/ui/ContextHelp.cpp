#include "ui/ContextHelp.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QVariant>
#include <QWidget>
#include <utility>

namespace kavus {

namespace {

constexpr const char* kTopicProperty = "kavusHelpTopic";

class HelpKey final : public QObject {
public:
    std::function<void(const QString&)> open;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress || !open) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_F1 || key->modifiers() != Qt::NoModifier) return false;
        // Key presses reach the window system's objects too; only a widget
        // says which window the user is in.
        const auto* widget = qobject_cast<const QWidget*>(watched);
        if (widget == nullptr) return false;
        // The opener may run a message box of its own: it is called once the
        // key is done, with the page of the window it was pressed in.
        const QString page = HelpTopicOf(widget);
        QMetaObject::invokeMethod(
            this,
            [this, page] {
                if (open) open(page);
            },
            Qt::QueuedConnection);
        return true;
    }
};

HelpKey* TheHelpKey() {
    static HelpKey* key = [] {
        auto* made = new HelpKey;
        made->setParent(qApp);
        qApp->installEventFilter(made);
        return made;
    }();
    return key;
}

}  // namespace

void SetHelpTopic(QWidget* window, const char* page) {
    window->setProperty(kTopicProperty, QString::fromLatin1(page));
}

QString HelpTopicOf(const QWidget* widget) {
    for (const QWidget* at = widget; at != nullptr; at = at->parentWidget()) {
        const QVariant topic = at->property(kTopicProperty);
        if (topic.isValid() && !topic.toString().isEmpty()) return topic.toString();
    }
    return QStringLiteral("index.html");
}

void InstallContextHelp(std::function<void(const QString& page)> open) {
    TheHelpKey()->open = std::move(open);
}

}  // namespace kavus

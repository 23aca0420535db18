#include <QTest>
class Window : public QObject { Q_OBJECT };
QTEST_MAIN(Window)
#include "tst_window.moc"

// The yardstick: the smallest Qt Widgets window with one line of text.
#include "FirstFrame.h"

#include <QApplication>
#include <QLabel>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    FirstFrame firstFrame;
    application.installEventFilter(&firstFrame);
    QLabel window(QStringLiteral("tervinola® Installations-Starter"));
    window.show();
    return QApplication::exec();
}

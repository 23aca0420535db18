#pragma once

#include "ProcessSetup.h"
#include "TestHttpsServer.h"

#include <QApplication>
#include <QTest>

// A test program's main: the process prepared as the program prepares its own, then the
// application object (QCoreApplication or QApplication) and the test object.
#define INSTALLHELPER_TEST_MAIN(ApplicationType, TestObject)                                                           \
    int main(int argc, char *argv[])                                                                                   \
    {                                                                                                                  \
        prepareProcess();                                                                                              \
        ApplicationType application(argc, argv);                                                                       \
        prepareTestTls();                                                                                              \
        QCoreApplication::setAttribute(Qt::AA_Use96Dpi, true);                                                         \
        TestObject test;                                                                                               \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&test, argc, argv);                                                                        \
    }

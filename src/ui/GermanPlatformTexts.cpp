/*
 * Makes German the default locale, then installs the embedded Qt translations. The locale stays
 * German even when loading them fails.
 */
#include "ui/GermanPlatformTexts.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>

bool installGermanPlatformTexts(QCoreApplication &application)
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    auto *translator = new QTranslator(&application);
    if (!translator->load(QStringLiteral("qtbase_de"), QStringLiteral(":/translations"))) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}

#include "download/transport/NtlmLogin.h"

#include <QList>

namespace {

// Where the user's own name begins: after the domain, where one is written before it.
qsizetype nameStart(const QString &user)
{
    for (const QChar separator : {u'\\', u'/'})
        if (const qsizetype at = user.indexOf(separator); at >= 0)
            return at + 1;
    return 0;
}

// One character's capital as a Windows domain forms it: one for one, never "SS" for "ß".
char32_t capital(char32_t character)
{
    return QChar::toUpper(character);
}

} // namespace

QString beyondNtlm(const ProxyLogin &login)
{
    QList<char32_t> beyond;
    const auto note = [&beyond](char32_t character) {
        if (!beyond.contains(character))
            beyond.append(character);
    };
    const qsizetype start = nameStart(login.user);
    const QList<uint> user = login.user.toUcs4();
    for (qsizetype i = 0; i < user.size(); ++i)
        if (user[i] > 0xff || (i >= start && capital(user[i]) > 0xff))
            note(user[i]);
    for (const uint character : login.password.toUcs4())
        if (character > 0xff)
            note(character);
    return QString::fromUcs4(beyond.constData(), beyond.size());
}

std::pair<QByteArray, QByteArray> ntlmBytes(const ProxyLogin &login)
{
    const qsizetype start = nameStart(login.user);
    QString user = login.user.left(start);
    for (const uint character : login.user.mid(start).toUcs4()) {
        const char32_t big = capital(character);
        user += QString::fromUcs4(&big, 1);
    }
    return {user.toLatin1(), login.password.toLatin1()};
}

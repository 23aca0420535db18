#include "ui/ProxyLoginPrompt.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

ProxyLoginPrompt::ProxyLoginPrompt(const ProxyLoginRequest &request, std::shared_ptr<ProxyLoginAnswer> answer,
                                   QWidget *window)
    : QDialog(window), answer(std::move(answer))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    setWindowTitle(tr("Anmeldung am Proxy-Server"));
    setAccessibleName(windowTitle());
    setMinimumWidth(400); // wide enough that a host name and port stay on one line

    QString said = tr("Der Proxy-Server „%1“ verlangt eine Anmeldung.").arg(request.proxyName());
    if (request.refused)
        said += tr(" Die letzte Anmeldung wurde abgelehnt; bitte prüfen Sie Benutzername und Passwort.");
    auto *message = new QLabel(said);
    message->setWordWrap(true);
    message->setTextFormat(Qt::PlainText); // a host name is never markup

    user = new QLineEdit;
    password = new QLineEdit;
    password->setEchoMode(QLineEdit::Password);
    auto *fields = new QFormLayout;
    fields->addRow(tr("Benutzername"), user);
    fields->addRow(tr("Passwort"), password);
    // Screen readers name each field by its label.
    user->setAccessibleName(tr("Benutzername"));
    password->setAccessibleName(tr("Passwort"));

    auto *buttons = new QDialogButtonBox;
    QPushButton *login = buttons->addButton(tr("Anmelden"), QDialogButtonBox::AcceptRole);
    buttons->addButton(tr("Abbrechen"), QDialogButtonBox::RejectRole);
    login->setDefault(true);
    // A login without a user name is no login: „Abbrechen“ is the way to give none.
    login->setEnabled(false);
    connect(user, &QLineEdit::textChanged, login, [login](const QString &name) { login->setEnabled(!name.isEmpty()); });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(message);
    layout->addLayout(fields);
    layout->addWidget(buttons);
    user->setFocus();
}

ProxyLoginPrompt::~ProxyLoginPrompt() = default; // an answer not given declines

void ProxyLoginPrompt::done(int result)
{
    if (answer) {
        answer->give(result == QDialog::Accepted ? std::optional(ProxyLogin{user->text(), password->text()})
                                                 : std::nullopt);
        answer.reset();
    }
    user->clear();
    password->clear();
    QDialog::done(result);
}

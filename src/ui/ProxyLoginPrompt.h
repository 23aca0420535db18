#pragma once

#include "workflow/ProxyLoginAnswer.h"

#include <QDialog>

#include <memory>

class QLineEdit;

// Asks the user for the login a proxy wants: a small dialog modal to the window, the user name
// field first, the password hidden, „Anmelden“ as the default button and „Abbrechen“ (or
// Escape, or closing it) declining. Answers once and deletes itself when closed; the password
// is given to the answer and to nothing else, and the fields are emptied as it closes.
class ProxyLoginPrompt : public QDialog {
    Q_OBJECT

public:
    ProxyLoginPrompt(const ProxyLoginRequest &request, std::shared_ptr<ProxyLoginAnswer> answer, QWidget *window);
    ~ProxyLoginPrompt() override;

    void done(int result) override;

private:
    std::shared_ptr<ProxyLoginAnswer> answer;
    QLineEdit *user = nullptr;
    QLineEdit *password = nullptr;
};

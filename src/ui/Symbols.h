#pragma once

#include <QWidget>

// The two status symbols, painted at 36 points: a green filled circle with a check mark
// (success) and a red filled octagon with an X (failure).
class StatusSymbol : public QWidget {
    Q_OBJECT

public:
    enum class Kind { success, failure };

    explicit StatusSymbol(Kind kind, QWidget *parent = nullptr);

    Kind kind() const { return symbolKind; }
    QSize sizeHint() const override { return {36, 36}; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    const Kind symbolKind;
};

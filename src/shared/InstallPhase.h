#pragma once

#include <QMetaType>
#include <QString>

#include <variant>

// Where the installation workflow stands. A plain value: the window renders from it alone.
class InstallPhase {
public:
    struct Idle {};
    struct Downloading {
        double progress; // fraction received; not clamped
    };
    struct Verifying {};
    struct Launching {};
    struct Done {};
    struct Failed {
        QString message; // shown exactly as stored
    };
    using Value = std::variant<Idle, Downloading, Verifying, Launching, Done, Failed>;

    InstallPhase() = default;

    static InstallPhase idle() { return InstallPhase(Idle{}); }
    static InstallPhase downloading(double progress) { return InstallPhase(Downloading{progress}); }
    static InstallPhase verifying() { return InstallPhase(Verifying{}); }
    static InstallPhase launching() { return InstallPhase(Launching{}); }
    static InstallPhase done() { return InstallPhase(Done{}); }
    static InstallPhase failed(QString message) { return InstallPhase(Failed{std::move(message)}); }

    const Value &value() const { return value_; }

    template <typename Case> bool is() const { return std::holds_alternative<Case>(value_); }
    template <typename Case> const Case *as() const { return std::get_if<Case>(&value_); }

    // Same case and equal payload: progress by IEEE comparison (0 == -0, NaN equals nothing),
    // failure messages under canonical equivalence.
    friend bool operator==(const InstallPhase &a, const InstallPhase &b);

private:
    explicit InstallPhase(Value value) : value_(std::move(value)) {}

    Value value_ = Idle{};
};

// A readable form for test failure messages.
QString describe(const InstallPhase &phase);
Q_DECLARE_METATYPE(InstallPhase)

#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <memory>

// SHA-256 of bytes given in pieces, by the platform's own implementation (OpenSSL's libcrypto,
// CommonCrypto on macOS), which uses the processor's SHA instructions: QCryptographicHash in
// Qt 6.4 does not, and held a download at a 1 Gbit/s line back (bench/download.sh shows it).
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256 &) = delete;
    Sha256 &operator=(const Sha256 &) = delete;

    void add(const char *data, qint64 size);
    // The 32-byte digest of everything added since construction or the last reset.
    QByteArray result();
    void reset();

private:
    struct State;
    std::unique_ptr<State> state;
};

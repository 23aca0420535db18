#pragma once

#include <QtGlobal>

// A sum of a run of a file's bytes that depends on every byte and on where it stands, so that the
// bytes read back from a file can be compared with the bytes that were written to it: any
// change of one 8-byte word changes it, and so do a hole, a cut or bytes moved. Not a hash
// against anyone who means harm (the signature check is that): a check that nothing else wrote
// to, cut or shortened the file meanwhile, cheap enough to run beside the download (a multiply
// and an add for every 8 bytes). The same bytes at the same places give the same sum, however they are split.
class ByteSum {
public:
    // `from` is where in the file the first byte added stands.
    explicit ByteSum(qint64 from = 0) : at(from) {}

    void add(const char *data, qint64 size);
    quint64 value() const { return sum; }
    // Where in the file the next byte added stands.
    qint64 end() const { return at; }

    bool operator==(const ByteSum &) const = default;

private:
    qint64 at; // where the next byte stands
    quint64 sum = 0;
};

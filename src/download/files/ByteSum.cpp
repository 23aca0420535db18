#include "download/files/ByteSum.h"

#include <QtEndian>

#include <cstring>

// The file is read as 8-byte little-endian words at their own places, the k-th weighed by the odd
// number 2k + 1 (which changes every bit pattern it multiplies); a byte alone counts as its part
// of its word, so that pieces that do not end on a word's edge sum as the whole would.
void ByteSum::add(const char *data, qint64 size)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(data);
    const auto one = [this](unsigned char byte) {
        sum += (quint64(byte) << (8 * (at % 8))) * (2 * quint64(at / 8) + 1);
        ++at;
    };
    for (; size > 0 && at % 8 != 0; --size)
        one(*bytes++);
    if (size >= 8) { // `at` is on a word's edge now
        quint64 weight = 2 * quint64(at / 8) + 1;
        const qint64 words = size / 8;
        for (qint64 i = 0; i < words; ++i, bytes += 8, weight += 2) {
            quint64 word = 0;
            std::memcpy(&word, bytes, sizeof word);
            sum += qFromLittleEndian(word) * weight;
        }
        at += words * 8;
        size -= words * 8;
    }
    for (; size > 0; --size)
        one(*bytes++);
}

/*
 * Scans PEM text for BEGIN/END pairs and collects what decodes, so text between blocks and blocks
 * that fail to decode are skipped.
 */
#include "download/transport/ServerChain.h"

QList<QByteArray> certificatesOfPem(const QByteArray &pem)
{
    static constexpr QByteArrayView begin = "-----BEGIN CERTIFICATE-----";
    static constexpr QByteArrayView end = "-----END CERTIFICATE-----";
    QList<QByteArray> certificates;
    qsizetype from = 0;
    while ((from = pem.indexOf(begin, from)) >= 0) {
        const qsizetype body = from + begin.size();
        const qsizetype until = pem.indexOf(end, body);
        // A block with no end marker ends the scan, keeping the certificates already read.
        if (until < 0)
            break;
        // Line breaks must go first, as the strict decoding rejects whitespace.
        const auto decoded = QByteArray::fromBase64Encoding(pem.mid(body, until - body).simplified().replace(' ', ""),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        if (decoded && !decoded.decoded.isEmpty())
            certificates.append(decoded.decoded);
        from = until + end.size();
    }
    return certificates;
}

// GSSAPI: MIT Kerberos' libgssapi_krb5 here, GSS.framework on macOS, the same calls.

#include "download/proxylogin/NegotiateToken.h"

#ifdef Q_OS_MACOS
#include <GSS/GSS.h>
#else
#include <gssapi/gssapi.h>
#endif

namespace {

// SPNEGO, what "Negotiate" carries (RFC 4559).
gss_OID_desc spnego{6, const_cast<char *>("\x2b\x06\x01\x05\x05\x02")};

} // namespace

std::optional<QByteArray> negotiateToken(const QString &host)
{
    if (host.isEmpty())
        return std::nullopt;
    OM_uint32 minor = 0;
    QByteArray service = "HTTP@" + host.toUtf8();
    gss_buffer_desc serviceName{size_t(service.size()), service.data()};
    gss_name_t name = GSS_C_NO_NAME;
    if (GSS_ERROR(gss_import_name(&minor, &serviceName, GSS_C_NT_HOSTBASED_SERVICE, &name)))
        return std::nullopt;
    gss_ctx_id_t context = GSS_C_NO_CONTEXT;
    gss_buffer_desc token{0, nullptr};
    const OM_uint32 major =
        gss_init_sec_context(&minor, GSS_C_NO_CREDENTIAL, &context, name, &spnego, GSS_C_MUTUAL_FLAG, 0,
                             GSS_C_NO_CHANNEL_BINDINGS, GSS_C_NO_BUFFER, nullptr, &token, nullptr, nullptr);
    std::optional<QByteArray> made;
    // GSS_ERROR passes a result that asks for a further step, which is usual for a first token
    // with mutual authentication; a token that came with it still counts.
    if (!GSS_ERROR(major) && token.length > 0)
        made = QByteArray(static_cast<const char *>(token.value), qsizetype(token.length)).toBase64();
    // Reached on success and failure alike. The result is a Base64 copy, so the library's buffer
    // can go.
    gss_release_buffer(&minor, &token);
    gss_delete_sec_context(&minor, &context, GSS_C_NO_BUFFER);
    gss_release_name(&minor, &name);
    return made;
}

// What the program's libcurl says of itself, for the Mac test run to hold it to what the release
// needs before anything else runs: "libcurl VERSION, TLS: FEATURE FEATURE ...", then, with
// --require VERSION, exit status 1 unless it is that version, speaks OpenSSL and has NTLM,
// GSS-API, SPNEGO, HTTP2 and IPv6, and on a Mac the system's trust (AppleSecTrust).
//   tls_stack_report [--require VERSION]

#include <curl/curl.h>

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char *argv[])
{
    const curl_version_info_data *info = curl_version_info(CURLVERSION_NOW);
    std::string features = " "; // each between spaces, to be found whole
    for (const char *const *feature = info->feature_names; feature && *feature; ++feature)
        features += std::string(*feature) + ' ';
    std::printf("libcurl %s, %s:%s\n", info->version, info->ssl_version ? info->ssl_version : "no TLS",
                features.substr(0, features.size() - 1).c_str());
    if (argc != 3 || std::strcmp(argv[1], "--require") != 0)
        return argc == 1 ? 0 : 2;
    bool complete = std::strcmp(info->version, argv[2]) == 0 && info->ssl_version
                    && std::strncmp(info->ssl_version, "OpenSSL/3", 9) == 0;
    const char *needed[] = {
        "NTLM",          "GSS-API", "SPNEGO", "HTTP2", "IPv6",
#ifdef __APPLE__
        "AppleSecTrust",
#endif
    };
    for (const char *need : needed)
        if (features.find(std::string(" ") + need + ' ') == std::string::npos) {
            std::printf("missing: %s\n", need);
            complete = false;
        }
    return complete ? 0 : 1;
}

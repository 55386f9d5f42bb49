#pragma once
// TLS settings of the wss listeners, copied from the server configuration.
#include <string>

struct CNpTlsConf {
    std::string ChainFile;            // WssChainFile
    std::string ServerName;           // WssServerName
    std::string CertificateFile;      // WssCertificateFile
    std::string PrivateKeyFile;       // WssPrivateKeyFile
    std::string CACertificateFile;    // WssCACertificateFile
    std::string CAPrivateKeyFile;     // WssCAPrivateKeyFile (carried along, unused)

    // No certificate and no key configured: the server offers no wss.
    bool IsUnset() const { return CertificateFile.empty() && PrivateKeyFile.empty(); }
};

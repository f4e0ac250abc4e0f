#pragma once

#include <QString>

namespace velkor::test {

// A throw-away certificate authority and a server certificate it signed, made with openssl in
// folder. The server certificate names only dnsName, so a client that connects by address must be
// told that name to accept it.
struct TestCertificate
{
    QString caFile;
    QString certFile;
    QString keyFile;

    // Empty on success, else why it failed.
    QString make(const QString& folder, const QString& dnsName);
};

} // namespace velkor::test

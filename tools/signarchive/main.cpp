// signarchive: the publisher's side of the update archives' authenticity.
//   signarchive genkey PRIVATE.pem PUBLIC.pem   a new Ed25519 key pair
//   signarchive sign PRIVATE.pem ARCHIVE.zip... signs each archive (adds _signature.sig)
//   signarchive verify PUBLIC.pem ARCHIVE.zip...
// The public key goes into the program's data/updatekey.pem; the private key stays with the
// publisher.
#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

#include "update/signature.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: signarchive genkey PRIVATE.pem PUBLIC.pem\n"
                 "       signarchive sign PRIVATE.pem ARCHIVE.zip...\n"
                 "       signarchive verify PUBLIC.pem ARCHIVE.zip...\n");
    return 2;
}

int report(const QString& what, const platform::Status& s) {
    if (s) return 0;
    std::fprintf(stderr, "%s: %s\n", what.toLocal8Bit().constData(),
                 s.message().toLocal8Bit().constData());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 3) return usage();
    const QString command = args[0];
    if (command == QLatin1String("genkey") && args.size() == 3)
        return report(args[1], update::generateKeyPair(args[1], args[2]));
    if (command != QLatin1String("sign") && command != QLatin1String("verify")) return usage();
    int rc = 0;
    for (const QString& archive : args.mid(2)) {
        const platform::Status s = command == QLatin1String("sign")
                                       ? update::signArchive(archive, args[1])
                                       : update::verifyArchive(archive, args[1]);
        rc |= report(archive, s);
    }
    return rc;
}

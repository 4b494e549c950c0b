#pragma once
// Cases that need a peer program (an independent reader, a tracer, the X server). Where the
// peer is missing the case is skipped on a developer's machine; under CI=true, where the setup
// installs every peer, it fails instead, so that a check never vanishes unseen.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QtGlobal>

namespace testpeer {

inline bool underCi() {
    const QByteArray ci = qgetenv("CI").trimmed().toLower();
    return !ci.isEmpty() && ci != "false" && ci != "0";
}

}  // namespace testpeer

// Ends the case (skipped, or failed under CI) unless `available` holds; `why` says what is missing.
#define VESSAR_NEED_PEER(available, why)                                    \
    do {                                                                    \
        if (!(available)) {                                                 \
            if (testpeer::underCi()) FAIL() << "missing under CI: " << why; \
            GTEST_SKIP() << why;                                            \
        }                                                                   \
    } while (0)

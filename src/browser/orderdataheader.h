#pragma once
// The OrderData.xml header that order files and favourites files carry: Windows-1251 XML
// with the OrdersOptions.xsl stylesheet, a root OrderData, one child a holding a1 (the
// database code), a2 (the program version) and a4 (the time of writing). It is read by
// ordering::headerCode.

#include <QDateTime>
#include <QString>

#include "platform/result.h"

namespace browsing {

struct OrderDataHeader {
    QString rootCaption;  // OrderData's Caption ("Вибране" for favourites)
    QString code;         // a1
    QString version;      // a2
    QDateTime written;    // a4
};

// The file's bytes.
QByteArray orderDataBytes(const OrderDataHeader& header);
platform::Status writeOrderData(const QString& path, const OrderDataHeader& header);

}  // namespace browsing

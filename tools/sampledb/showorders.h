#pragma once
// The stylesheet of the order list that every database carries in UsersSettings.

#include <QByteArray>

namespace sampledb {

// ShowOrders.xsl in Windows-1251.
QByteArray showOrdersXsl();

}  // namespace sampledb

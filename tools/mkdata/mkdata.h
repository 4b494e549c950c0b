#pragma once
// The installed data of the program folder, made from the rows kept in the repository:
// data\toolbar and data\External from data/rows/toolbar.csv and External.csv, and the
// pictures they, the menu and the main window name, drawn here as simple pictograms.

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include "platform/result.h"

namespace mkdata {

// The records of a CSV file (comma separated, fields in double quotes may hold commas,
// line breaks and doubled quotes), the header line included. UTF-8.
platform::Result<QList<QStringList>> readCsv(const QString& path);

// Writes programFolder/data/toolbar.dbf and External.dbf from rowsFolder/toolbar.csv and
// External.csv (columns id, parent, picture, method, tooltip, type, showin), and draws every
// picture they name, the menu's icons and the main window's pictures into programFolder,
// with the group picker's click sound.
platform::Status layOut(const QString& rowsFolder, const QString& programFolder);

// One pictogram by name (the base name of its file) at a size; a null image for an unknown
// name.
QImage pictogram(const QString& name, int size);
QStringList pictogramNames();

}  // namespace mkdata

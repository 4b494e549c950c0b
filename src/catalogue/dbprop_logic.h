#pragma once
// What the database property dialog does, apart from its window: choosing the database
// folder and saving the entry, including the catalogue id the database remembers.

#include <QString>

#include "catalogue/catalogue.h"

namespace platform {
class Messages;
}

namespace catalogue {

class DbPropLogic {
  public:
    DbPropLogic(Catalogue catalogue, platform::Messages& messages, QString id = QString(),
                QString name = QString(), QString dbpath = QString())
        : dbid(std::move(id)),
          name(std::move(name)),
          path(std::move(dbpath)),
          catalogue_(std::move(catalogue)),
          messages_(messages) {}

    // "...": asks for the folder, migrates its settings file and fills the boxes. The path
    // box then holds the folder exactly as chosen followed by "db2settings.dbf".
    void chooseFolder();
    // The same for a folder already chosen.
    void folderChosen(const QString& folder);

    // "Ok" and "Застосувати": false when nothing was saved (no edb.dbc in the folder).
    bool save();

    QString dbid;
    QString name;  // the name box
    QString path;  // the path box

  private:
    Catalogue catalogue_;
    platform::Messages& messages_;
};

}  // namespace catalogue

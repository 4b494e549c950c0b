#pragma once
// The windows of the print list and the document order file: the print list and its print
// options, the order window and its order options. Each shows its own page in an HTML view
// and carries out the vessar:// commands of that page; the work is done by the list files.

#include <QDialog>
#include <QString>
#include <optional>

#include "ordering/printlist.h"

namespace platform {
class HtmlView;
class Launcher;
class Messages;
}  // namespace platform

namespace ordering {

struct ListWindowServices {
    platform::Messages* messages = nullptr;
    platform::Launcher* launcher = nullptr;  // none: the real desktop
    QString programFolder;
    QString programVersion;
};

// The command word of a vessar:// link (lower case), empty for any other link.
QString commandWord(const QString& link);

class ListWindow : public QDialog {
    Q_OBJECT
  public:
    ListWindow(ListWindowServices services, QWidget* parent);
    platform::HtmlView* view() const { return view_; }
    // The inner HTML of the list frame as it stands now.
    QString frameHtml() const;
    bool setFrameHtml(const QString& html);
    // Prints the view through the system's print dialog.
    void printFrame();

  protected:
    virtual void command(const QString& word) = 0;
    bool showPage(const QString& html);
    void tell(const QString& text, int type, const QString& title);
    QString htm(const QString& name) const;

    ListWindowServices s_;
    platform::HtmlView* view_ = nullptr;
    // The list of a page shown without script, which cannot be read back from the view.
    std::optional<QString> fixedFrame_;
};

class printlist : public ListWindow {
    Q_OBJECT
  public:
    printlist(PrintListFiles files, ListWindowServices services, QWidget* parent = nullptr);
    // Builds the lists and shows the page; false when the window is not to open (told).
    bool start();
    static QString createhtml(const QString& listBody);
    bool savehtml(const QString& fileName);
    void savebutton();
    void optionsbutton();
    PrintListFiles& files() { return files_; }

  protected:
    void command(const QString& word) override;

  private:
    PrintListFiles files_;
};

class printoptions : public ListWindow {
    Q_OBJECT
  public:
    printoptions(PrintListFiles& files, ListWindowServices services, QWidget* parent = nullptr);
    bool start();
    static QString createhtml(const QString& optionsBody);
    // Reads the page's check boxes and list boxes into htm\PrintOptions.xml.
    bool savehtml();

  protected:
    void command(const QString& word) override;

  private:
    PrintListFiles& files_;
};

class orderhtml : public ListWindow {
    Q_OBJECT
  public:
    orderhtml(ListContext context, ListWindowServices services, QWidget* parent = nullptr);
    bool start();
    static QString createhtml(const QString& listBody);
    bool createxml();
    void openfile(const QString& fn);
    bool savehtml(const QString& cFileName);
    bool sendmail();
    void savebutton();
    void openbutton();

  protected:
    void command(const QString& word) override;

  private:
    bool showList(const QString& body, bool scripts);
    ListContext c_;
};

class orderdata : public ListWindow {
    Q_OBJECT
  public:
    orderdata(QString databaseCode, ListWindowServices services, QWidget* parent = nullptr);
    bool start();
    bool savehtml();

  protected:
    void command(const QString& word) override;

  private:
    QString code_;
};

}  // namespace ordering

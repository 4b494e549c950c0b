#pragma once
// The report wizard of database 4417 (reports_4417) and of its variant 4417wcr
// (reports_4417wcr): document lists by period and by ІПС issue, bibliographic cards, the
// register of the fund and the documents changed by the last update.

#include "reports/reportset.h"

namespace reports {

class Reports4417 : public ReportSet {
  public:
    enum class Variant { Base, Wcr };
    Reports4417(ReportContext context, Variant variant);

    QStringList titles() const override;
    Page page(int position) const override;
    QString refusal(int position) const override;
    ReportRun run(int position, const Params& params) override;
    std::unique_ptr<ReportSet> over(const ReportContext& c) const override {
        return std::make_unique<Reports4417>(c, variant_);
    }
    bool favouritesBox() const override { return variant_ == Variant::Base; }
    bool monthTextBox() const override { return variant_ == Variant::Base; }
    QString countCaption() const override;
    QString iconFile() const override;

    // The ІПС issue name of a month and year: "ІПС 3-99", "ІПС 3-2000".
    static QString issueName(const QString& month, int year);
    static QString issueYear(int year);

    // The reports by their routines.
    ReportRun data1(const Params& p);  // entering into force in a period
    ReportRun data6(const Params& p);  // cancelled and replaced in a period
    ReportRun data4(const Params& p);  // changes of one ІПС issue
    ReportRun data8(const Params& p);  // bibliographic cards of the marked documents
    ReportRun data5(const Params& p);  // the register of the fund: list or counts
    ReportRun data7();                 // changed by the last update

  private:
    bool deciphers() const { return variant_ == Variant::Wcr || context_.isen; }
    QString clear(const xbase::Value& v) const;
    ReportContext context_;
    Variant variant_;
};

}  // namespace reports

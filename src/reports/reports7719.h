#pragma once
// The client card wizard of the client registry 7719 (reports_7719): a card of each marked
// client with its particulars and the products it receives.

#include "reports/reportset.h"

namespace reports {

class Reports7719 : public ReportSet {
  public:
    explicit Reports7719(ReportContext context);

    QStringList titles() const override;
    Page page(int position) const override;
    ReportRun run(int position, const Params& params) override;
    std::unique_ptr<ReportSet> over(const ReportContext& c) const override {
        return std::make_unique<Reports7719>(c);
    }
    QString countCaption() const override { return QStringLiteral("Кількістний аналіз"); }

  private:
    ReportContext context_;
};

}  // namespace reports

#pragma once
// The report wizard of the sales and invoices database 7718 (reports_7718): products sold,
// unpaid and unshipped invoices, payments and the delays of payment and shipment over a
// period, each from the template zvit1_C.

#include "reports/reportset.h"

namespace reports {

struct ListSpec;
// Caption, heading and columns of report 001 (products per client).
void layOutProductsPerClient(ListSpec& spec);

class Reports7718 : public ReportSet {
  public:
    explicit Reports7718(ReportContext context);

    QStringList titles() const override;
    Page page(int position) const override;
    QString refusal(int position) const override;
    ReportRun run(int position, const Params& params) override;
    std::unique_ptr<ReportSet> over(const ReportContext& c) const override {
        return std::make_unique<Reports7718>(c);
    }
    bool noteLine() const override { return true; }
    QString noteFor(int position) const override;

  private:
    ReportContext context_;
};

}  // namespace reports

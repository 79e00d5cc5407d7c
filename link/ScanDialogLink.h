#pragma once
// The scan dialog as the link state machine sees it.
#include "link/ILinkScanDialog.h"

#include <memory>

class QWidget;

namespace qn {

class CScanDialog;
class MessagePort;

class ScanDialogLink : public ILinkScanDialog {
public:
    // `ownerPort` receives the dialog's retry requests.
    ScanDialogLink(QWidget* owner, MessagePort* ownerPort);
    ~ScanDialogLink() override;

    void SetLinkState(int state) override;
    void SetQrText(const std::string& text) override;
    int RunModal() override;
    bool IsOpen() const override;
    void EndModal(int result) override;

    CScanDialog& Dialog() { return *dialog_; }

private:
    std::unique_ptr<CScanDialog> dialog_;
};

} // namespace qn

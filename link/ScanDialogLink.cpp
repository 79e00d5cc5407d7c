#include "link/ScanDialogLink.h"

#include "host/Log.h"
#include "link/CScanDialog.h"

namespace qn {

ScanDialogLink::ScanDialogLink(QWidget* owner, MessagePort* ownerPort)
    : dialog_(std::make_unique<CScanDialog>(owner, ownerPort))
{
}

ScanDialogLink::~ScanDialogLink() = default;

void ScanDialogLink::SetLinkState(int state) { dialog_->SetState(state); }

void ScanDialogLink::SetQrText(const std::string& text)
{
    if (!dialog_->SetQrText(text))
        Log(64, kLogQuillnote, L"QR code not encoded: %S", text.c_str());
}

int ScanDialogLink::RunModal() { return dialog_->exec() == kPhoneJoined ? kPhoneJoined : kClosed; }

bool ScanDialogLink::IsOpen() const { return dialog_->IsOpen(); }

void ScanDialogLink::EndModal(int result)
{
    if (dialog_->IsOpen())
        dialog_->done(result);
}

} // namespace qn

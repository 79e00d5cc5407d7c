#include "link/ScanDialogLink.h"

#include "host/Log.h"
#include "link/CScanDialog.h"

#include <QEventLoop>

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

// Its own loop rather than a modal one: the main window stays usable while the
// code is shown, so that a click on mouse input takes the user back at once.
int ScanDialogLink::RunModal()
{
    QEventLoop loop;
    int result = kClosed;
    const auto finished = QObject::connect(dialog_.get(), &QDialog::finished, &loop, [&](int r) {
        result = r;
        loop.quit();
    });
    dialog_->setModal(false);
    dialog_->show();
    if (dialog_->isVisible())
        loop.exec(QEventLoop::DialogExec);
    QObject::disconnect(finished);
    return result == kPhoneJoined ? kPhoneJoined : kClosed;
}

bool ScanDialogLink::IsOpen() const { return dialog_->IsOpen(); }

void ScanDialogLink::EndModal(int result)
{
    if (dialog_->IsOpen())
        dialog_->done(result);
}

} // namespace qn

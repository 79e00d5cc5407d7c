#pragma once
// What the link state machine needs of the scan dialog: the state picture,
// the QR code of the pairing URL, and the modal run with its two results.
#include <string>

namespace qn {

class ILinkScanDialog {
public:
    static constexpr int kPhoneJoined = 1;
    static constexpr int kClosed = 2;

    virtual ~ILinkScanDialog() = default;
    virtual void SetLinkState(int state) = 0;
    // Encodes the text into the QR picture shown in the waiting state.
    virtual void SetQrText(const std::string& text) = 0;
    // Runs modally, owned by the main window: kPhoneJoined or kClosed.
    virtual int RunModal() = 0;
    virtual bool IsOpen() const = 0;
    // Ends the modal run with a result; nothing when it is not open.
    virtual void EndModal(int result) = 0;
};

} // namespace qn

#pragma once
// The standard colour dialog, centred over its owner, with the caller's
// initial colour and 16 custom colours (read before and written back after).
#include "ui/controls/ColorRef.h"

#include <array>

class QWidget;

namespace qn {

class CColorDialogEx {
public:
    using CustomColors = std::array<COLORREF, 16>;

    // Runs modally. True when a colour was accepted; `color` then holds it.
    // useInitial false starts from black, as a colour dialog without an initial colour does.
    static bool Run(QWidget* owner, COLORREF& color, bool useInitial, CustomColors& custom);
};

} // namespace qn

#pragma once
// Input-mode button: a CStateIcon that, while disabled (its mode is on), tells
// its target when the pointer comes over it and when it leaves, so the main
// window can offer the device pop-up.
#include "ui/controls/CStateIcon.h"

namespace qn {

class CStateIconEx : public CStateIcon {
    Q_OBJECT
public:
    using CStateIcon::CStateIcon;

protected:
    void OnHoverStart() override;
    void OnHoverEnd() override;
};

} // namespace qn
